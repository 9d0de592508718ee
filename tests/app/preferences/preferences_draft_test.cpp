/*
 * Checks the two comparisons that decide whether edited preferences count as changed. The first
 * looks at two optional Preferences values: presence is settled first, and only then are the
 * contents compared. The table of edits shows that account and server fields are ignored, while
 * device profiles, monitor defaults, auto-detect, scale and start-up view count. The folder rows
 * of that table depend on path comparison by components, which the last test covers directly with
 * pairs of strings.
 */
#include "app/preferences/preferences_draft.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace morvel {
namespace {

// The profile, its command and the folder have to be present: edits in the table index
// device_profiles[0] and commands[0], and removing a folder is a change only if one was set.
Preferences saved_settings() {
    Preferences p;
    p.device_profiles.push_back({"dev", "Board", "Type", "COM3", {{"Reset", "reset"}}});
    p.monitor_defaults.auto_save_directory = std::filesystem::path("C:\\Logs\\Morvel");
    return p;
}

// An absent value equals only another absent value. With one side missing the answer is true in
// either order, so there is no content to compare.
TEST(PreferencesDraft, PresenceDecidesFirst) {
    EXPECT_FALSE(preferences_draft_differs(std::nullopt, std::nullopt));
    EXPECT_TRUE(preferences_draft_differs(saved_settings(), std::nullopt));
    EXPECT_TRUE(preferences_draft_differs(std::nullopt, saved_settings()));
    EXPECT_FALSE(preferences_draft_differs(saved_settings(), saved_settings()));
}

// Each row makes one edit to an otherwise equal draft, so a wrong answer points at one field. Rows
// expecting false are edits the comparison must ignore, plus the folder respelled as
// "C:/Logs//Morvel/", which has the same components as the saved path. A change of letter case in
// the folder does count.
TEST(PreferencesDraft, SettingsOfTheFormCount) {
    const struct {
        const char* name;
        std::function<void(Preferences&)> edit;
        bool differs;
    } cases[] = {
        {"display name", [](Preferences& p) { p.display_name = "Ada"; }, false},
        {"handle", [](Preferences& p) { p.handle = "@ada"; }, false},
        {"organization", [](Preferences& p) { p.organization = "Lab"; }, false},
        {"avatar",
         [](Preferences& p) {
             // The buffer has exactly kByteCount bytes, so the conversion is expected to succeed
             // and value() has a result to return.
             p.avatar = avatar_pixels_from_rgba(std::vector<std::uint8_t>(AvatarPixels::kByteCount))
                            .value();
         },
         false},
        {"server connection",
         [](Preferences& p) { p.server_connection.skip_launch_sign_in = true; }, false},
        {"profile name", [](Preferences& p) { p.device_profiles[0].name = "board"; }, true},
        {"profile id", [](Preferences& p) { p.device_profiles[0].id = "dev2"; }, true},
        {"profile port", [](Preferences& p) { p.device_profiles[0].port = "COM4"; }, true},
        {"command text", [](Preferences& p) { p.device_profiles[0].commands[0].command = "rst"; },
         true},
        {"command name", [](Preferences& p) { p.device_profiles[0].commands[0].name = "R"; }, true},
        {"profile added", [](Preferences& p) { p.device_profiles.push_back(p.device_profiles[0]); },
         true},
        {"folder separators",
         [](Preferences& p) { p.monitor_defaults.auto_save_directory = "C:/Logs//Morvel/"; },
         false},
        {"folder letter case",
         [](Preferences& p) { p.monitor_defaults.auto_save_directory = "C:\\logs\\Morvel"; }, true},
        {"folder removed", [](Preferences& p) { p.monitor_defaults.auto_save_directory.reset(); },
         true},
        {"preview rows", [](Preferences& p) { p.monitor_defaults.preview_row_limit = 5; }, true},
        {"autosave limit", [](Preferences& p) { p.monitor_defaults.auto_save_limit_mb = 5; }, true},
        {"baud rate", [](Preferences& p) { p.monitor_defaults.line.baud_rate = 9600; }, true},
        {"data bits", [](Preferences& p) { p.monitor_defaults.line.data_bits = platform::DataBits::Seven; }, true},
        {"parity", [](Preferences& p) { p.monitor_defaults.line.parity = platform::Parity::Even; }, true},
        {"stop bits", [](Preferences& p) { p.monitor_defaults.line.stop_bits = platform::StopBits::Two; }, true},
        {"flow control",
         [](Preferences& p) { p.monitor_defaults.line.flow_control = platform::FlowControl::Hardware; }, true},
        {"timestamps",
         [](Preferences& p) { p.monitor_defaults.timestamp_format = TimestampFormat::UtcDateTime; },
         true},
        {"ending", [](Preferences& p) { p.monitor_defaults.command_ending = CommandEnding::Lf; },
         true},
        {"auto clear", [](Preferences& p) { p.monitor_defaults.auto_clear_command = false; }, true},
        {"log encoding",
         [](Preferences& p) { p.monitor_defaults.log_encoding = LogEncoding::RawHexDump; }, true},
        {"auto-detect", [](Preferences& p) { p.auto_detect.enabled = true; }, true},
        {"remembered device",
         [](Preferences& p) {
             // Only the remembered device is set here and the enabled flag is left alone, so the
             // device counts by itself.
             p.auto_detect.device = UsbDeviceId{1, 2, "S"};
         },
         true},
        {"scale", [](Preferences& p) { p.ui_scale_percent = 125; }, true},
        {"start-up view", [](Preferences& p) { p.startup_view = StartupView::Projects; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps one edit from leaking into the next comparison.
        Preferences draft = saved_settings();
        c.edit(draft);
        EXPECT_EQ(preferences_draft_differs(draft, saved_settings()), c.differs);
    }
}

// Separator style, repeated or trailing separators and "." make no difference. The root does:
// "\Logs", "\\Logs" and "Logs" are three different paths, and "C:Logs" is not "C:\Logs". A ".." is
// kept as a component, so "C:\Logs\..\x" differs from "C:\x".
TEST(PreferencesDraft, PathComponents) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"C:\\Logs", "C:/Logs/", true},
        {"C:\\Logs\\.\\x", "C:\\Logs\\x", true},
        {"\\\\server\\share\\x", "//server/share/x", true},
        {"\\Logs", "Logs", false},
        {"\\Logs", "\\\\Logs", false},
        {"C:Logs", "C:\\Logs", false},
        {"C:\\Logs\\..\\x", "C:\\x", false},
        {"/home/op/logs", "/home/op//logs/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(same_path_components(c.a, c.b), c.same);
    }
}

}  // namespace
}  // namespace morvel
