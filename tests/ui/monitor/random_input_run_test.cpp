// A long run of random input over the monitor screens of the program's real window while a
// device writes lines at a steady rate: keys, text with non-ASCII characters, select-all with
// Delete or BackSpace, wheel bursts, clicks, double-clicks and right-clicks on what the frame
// drew, tab switches, search edits that open and close the results pane, level switches and
// window sizes. The toolkit's own checks (its assertions on every Begin/End and Push/Pop
// pair) stop the process on a fault; after every frame the run also checks that the toolkit's
// stacks are back where they were and that every window drawn has a balanced id stack.
//
// The toolkit releases what a window holds once it has gone unused for a minute; the run
// shortens that to one second, so that views left and come back to meet released windows
// within the run.
//
// Repeat a run or make it longer by hand:
//   MORVEL_RANDOM_SEED=<number>  MORVEL_RANDOM_FRAMES=<frames>
// The seed and the figures are printed at the end.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/session/monitors/monitor_port_choice.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/main_panels.hpp"
#include "ui/window/utility_tabs.hpp"

namespace morvel::ui::testing::random_input {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultFrames = 12000;
constexpr std::uint64_t kSuiteSeed = 7;
constexpr int kBacklogLines = 15000;  // waiting when the capture starts
constexpr double kLinesPerSecond = 20.0;

std::uint64_t env_number(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return otherwise;
    return std::strtoull(text, nullptr, 10);
}

std::string device_line(std::uint64_t n) {
    static const char* const kinds[] = {
        "[INFO][app] heartbeat ",         "[WARN][power] battery low ",
        "[ERROR][i2c] no answer ",        "[DEBUG][sensor] température 23,5 °C ",
        "[INFO][ui] héllo wörld ✓ 温度 ", "[VERBOSE][net] packet ",
        "plain output without a level ",
    };
    std::string line = std::string(kinds[n % 7]) + std::to_string(n);
    if (n % 53 == 0)
        line += " " + std::string(300, 'x');  // wider than the table
    return line + "\r\n";
}

// The device: a backlog, then lines at a steady rate until it is stopped.
class SteadyDevice {
  public:
    explicit SteadyDevice(morvel::testing::PseudoTerminal& pty) : pty_(pty) {}
    ~SteadyDevice() { stop(); }

    void start() {
        thread_ = std::thread([this] {
            std::string backlog;
            while (lines_ < kBacklogLines)
                backlog += device_line(lines_++);
            if (!pty_.device_write(backlog))
                return;
            const auto began = Clock::now();
            while (!stop_) {
                const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
                const auto due =
                    kBacklogLines + static_cast<std::uint64_t>(elapsed * kLinesPerSecond);
                std::string chunk;
                while (lines_ < due)
                    chunk += device_line(lines_++);
                if (!chunk.empty() && !pty_.device_write(chunk))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the device's pace
            }
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::uint64_t lines() const { return lines_; }

  private:
    morvel::testing::PseudoTerminal& pty_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> lines_{0};
};

// The toolkit's stacks while the program's panels are done drawing.
struct StackSizes {
    int windows = 0, colours = 0, style_vars = 0, fonts = 0, groups = 0, popups = 0, item_flags = 0,
        ids = 0;
    bool operator==(const StackSizes&) const = default;
};

StackSizes stack_sizes() {
    const ImGuiContext& g = *GImGui;
    return {g.CurrentWindowStack.Size, g.ColorStack.Size,
            g.StyleVarStack.Size,      g.FontStack.Size,
            g.GroupStack.Size,         g.BeginPopupStack.Size,
            g.ItemFlagsStack.Size,     g.CurrentWindow ? g.CurrentWindow->IDStack.Size : -1};
}

bool starts_with(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

struct RandomRun {
    morvel::testing::PseudoTerminal pty;
    morvel::testing::TempFolder home;
    morvel::testing::ScriptedFileDialogs dialogs;
    std::size_t dialogs_answered = 0;
    std::unique_ptr<FrameDriver> driver;
    std::mt19937_64 random;
    std::map<std::string, int> events;
    int stack_faults = 0;
    std::string first_fault;
    std::optional<StackSizes> settled;
    // What the frames went through, for the figures at the end.
    int frames_checked = 0;
    int pane_openings = 0;
    int level_switches = 0;
    int shown_monitor_changes = 0;
    int released_views_drawn_again = 0;
    int clears = 0;
    std::uint64_t generation_before = 0;
    bool pane_was_open = false;
    std::array<bool, 3> levels_were{true, true, true};
    std::uint64_t shown_before = 0;
    std::vector<ImGuiWindow*> released;  // compacted by the toolkit at the last check

    explicit RandomRun(std::uint64_t seed) : random(seed) {}

    AppState& app() { return driver->app(); }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }

    void check_frame() {
        const StackSizes now = stack_sizes();
        if (!settled)
            settled = now;
        std::string fault;
        if (!(now == *settled))
            fault = "stack sizes changed";
        for (ImGuiWindow* w : GImGui->Windows) {
            if (w->Active && w != GImGui->CurrentWindow && w->IDStack.Size != 1)
                fault = std::string("id stack of ") + w->Name + " left at " +
                        std::to_string(w->IDStack.Size);
        }
        if (!fault.empty() && stack_faults++ == 0)
            first_fault = fault;

        ++frames_checked;
        for (ImGuiWindow* w : released)
            released_views_drawn_again += w->Active ? 1 : 0;
        released.clear();
        for (ImGuiWindow* w : GImGui->Windows) {
            if (w->MemoryCompacted)
                released.push_back(w);
        }
        const SessionManager& set = app().monitor_set;
        clears += set.monitors.front().clear_generation != generation_before ? 1 : 0;
        generation_before = set.monitors.front().clear_generation;
        if (set.active_monitor_id != shown_before)
            ++shown_monitor_changes;
        shown_before = set.active_monitor_id;
        if (const MonitorSession* shown = find_monitor(set, set.active_monitor_id)) {
            pane_openings += shown->search_panel_open && !pane_was_open ? 1 : 0;
            pane_was_open = shown->search_panel_open;
            const std::array<bool, 3> levels{shown->show_info, shown->show_warn, shown->show_error};
            level_switches += levels != levels_were ? 1 : 0;
            levels_were = levels;
        }
    }

    // The toolbar's clear button of the shown monitor, 0 when it is not drawn.
    static ImGuiID clear_button_id() {
        for (ImGuiWindow* w : GImGui->Windows) {
            if (w->Active &&
                std::string_view(w->Name).find("/##search_bar_") != std::string_view::npos)
                return ImHashStr("##icon", 0, ImHashStr("Clear retained logs", 0, w->ID));
        }
        return 0;
    }

    // Items of the last frame in the monitor's screens, their popups and the tab strip. The
    // clear button is left out most of the time, so that the tables stay long.
    std::vector<FoundItem> workspace_items(float min_width = 0) {
        const ImGuiID clear = chance(0.1) ? 0 : clear_button_id();
        std::vector<FoundItem> out;
        for (const FoundItem& item : driver->items()) {
            if (!item.visible || item.window_hidden || item.max.x - item.min.x < min_width ||
                (clear != 0 && item.id == clear))
                continue;
            const std::string& w = item.window;
            const bool tab_strip = starts_with(w, kTabStripPanelName);
            // Tab close buttons are left alone: the run keeps its monitors.
            if (tab_strip && item.max.x - item.min.x <= kTabCloseWidth + 1.0f)
                continue;
            if (starts_with(w, kCentralPanelName) || tab_strip || starts_with(w, "##Popup_") ||
                starts_with(w, "##Combo_") || starts_with(w, "##Menu_"))
                out.push_back(item);
        }
        return out;
    }
    std::optional<FoundItem> any_item(float min_width = 0) {
        const std::vector<FoundItem> items = workspace_items(min_width);
        if (items.empty())
            return std::nullopt;
        return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
    }

    std::string some_text() {
        static const char* const pool[] = {
            "héllo wörld ✓ 温度", "heartbeat", "zzzq", "battery", "温度", "✓", "é", " ",
            "no answer 1",        "°C"};
        if (chance(0.3)) {
            std::string word;
            for (int i = below(6) + 1; i > 0; --i)
                word += static_cast<char>('a' + below(26));
            return word;
        }
        return pool[below(static_cast<int>(std::size(pool)))];
    }

    void key() {
        struct Key {
            ImGuiKey key;
            bool ctrl;
        };
        static const Key keys[] = {
            {ImGuiKey_A, true},        {ImGuiKey_C, true},          {ImGuiKey_X, true},
            {ImGuiKey_Delete, false},  {ImGuiKey_Backspace, false}, {ImGuiKey_Enter, false},
            {ImGuiKey_Escape, false},  {ImGuiKey_LeftArrow, false}, {ImGuiKey_RightArrow, false},
            {ImGuiKey_UpArrow, false}, {ImGuiKey_DownArrow, false}, {ImGuiKey_Home, false},
            {ImGuiKey_End, false},     {ImGuiKey_PageUp, false},    {ImGuiKey_PageDown, false},
            {ImGuiKey_Tab, false},     {ImGuiKey_Space, false},     {ImGuiKey_Z, true},
        };
        const Key& k = keys[below(static_cast<int>(std::size(keys)))];
        driver->press_key(k.key, k.ctrl, chance(0.1));
    }

    void edit_search() {
        const MonitorSession* shown =
            find_monitor(app().monitor_set, app().monitor_set.active_monitor_id);
        if (shown == nullptr)
            return;
        if (const auto box = driver->find("##search_" + std::to_string(shown->id));
            box && box->visible)
            driver->click_item(*box);
        driver->press_key(ImGuiKey_A, true);
        driver->press_key(chance(0.5) ? ImGuiKey_Delete : ImGuiKey_Backspace);
        if (chance(0.8))
            driver->type_text(some_text());
    }

    void wheel_burst() {
        const auto over = any_item();
        if (!over)
            return;
        driver->move_mouse(over->centre());
        const int notches = below(20) + 1;
        for (float direction : {-1.0f, 1.0f}) {
            for (int i = 0; i < notches; ++i) {
                driver->wheel(direction);
                driver->frame();
            }
        }
    }

    void double_click() {
        const auto item = any_item();
        if (!item)
            return;
        driver->move_mouse(item->centre());
        driver->frame();
        for (int i = 0; i < 2; ++i) {
            driver->mouse_button(true);
            driver->frame();
            driver->mouse_button(false);
            driver->frame();
        }
    }

    void switch_tab() {
        std::vector<FoundItem> tabs;
        for (const FoundItem& item : workspace_items(100.0f)) {
            if (starts_with(item.window, kTabStripPanelName))
                tabs.push_back(item);
        }
        if (tabs.empty())
            return;
        const FoundItem& tab = tabs[static_cast<std::size_t>(below(static_cast<int>(tabs.size())))];
        driver->click_at(ImVec2(tab.min.x + 40.0f, tab.centre().y));
    }

    void one_event() {
        const int pick = below(100);
        if (pick < 14) {
            ++events["text"];
            driver->type_text(some_text());
        } else if (pick < 30) {
            ++events["key"];
            key();
        } else if (pick < 42) {
            ++events["search edit"];
            edit_search();
        } else if (pick < 52) {
            ++events["wheel burst"];
            wheel_burst();
        } else if (pick < 70) {
            ++events["click"];
            if (const auto item = any_item())
                driver->click_item(*item);
        } else if (pick < 75) {
            ++events["double-click"];
            double_click();
        } else if (pick < 80) {
            ++events["right-click"];
            if (const auto item = any_item())
                driver->click_item(*item, 1);
        } else if (pick < 85) {
            ++events["tab switch"];
            switch_tab();
        } else if (pick < 87) {
            ++events["drag"];
            const auto from = any_item();
            const auto to = any_item();
            if (from && to)
                driver->drag(from->centre(), to->centre(), below(6) + 1);
        } else if (pick < 88) {
            ++events["resize"];
            static const std::array<std::array<int, 2>, 4> sizes{
                {{800, 600}, {1000, 700}, {1200, 800}, {1500, 900}}};
            const auto& size = sizes[static_cast<std::size_t>(below(4))];
            driver->resize(size[0], size[1]);
            driver->frame();
        } else {
            ++events["idle"];
            driver->frames(below(90) + 1);
        }
        // A file dialog the input opened (export) is cancelled, as the operator would.
        if (dialogs.dialogs.size() > dialogs_answered) {
            dialogs_answered = dialogs.dialogs.size();
            dialogs.cancel();
        }
    }
};

TEST(RandomInputRun, TheMonitorScreensTakeRandomInputDuringACapture) {
    // The suite runs one fixed seed, so that its result is the same on every run; other seeds
    // are for runs by hand.
    const std::uint64_t seed = env_number("MORVEL_RANDOM_SEED", kSuiteSeed);
    const int budget = static_cast<int>(env_number("MORVEL_RANDOM_FRAMES", kDefaultFrames));
    std::printf("[ random ] seed %llu, %d frames\n", static_cast<unsigned long long>(seed), budget);
    std::fflush(stdout);
    SCOPED_TRACE("MORVEL_RANDOM_SEED=" + std::to_string(seed));

    RandomRun run(seed);
    ASSERT_TRUE(run.pty.ok());
    // Bytes written before the program opens its side must not be echoed or edited.
    termios raw{};
    ASSERT_EQ(::tcgetattr(run.pty.slave_fd(), &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(run.pty.slave_fd(), TCSANOW, &raw), 0);
    run.driver = std::make_unique<FrameDriver>(creation_with_port(run.pty.path(), run.home.path()));
    FrameDriver& driver = *run.driver;
    driver.app().file_dialogs = &run.dialogs;
    driver.frame();
    ImGui::GetIO().ConfigMemoryCompactTimer = 1.0f;

    // A second monitor to switch to, then the capture on the first.
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::AddMonitor{}); });
    ASSERT_EQ(driver.app().monitor_set.monitors.size(), 2u);
    const std::uint64_t id = driver.app().monitor_set.monitors.front().id;
    SteadyDevice device(run.pty);
    driver.frame([&](AppState& app) {
        MonitorSession& first = app.monitor_set.monitors.front();
        const DetectedPort& listed = app.frame.ports->detected_ports.front();
        select_detected_port(first,
                             DetectedPortChoice{listed.port_name, listed.label, listed.port_name});
        app.frame.actions.push_back(session_action::Connect{id});
        app.frame.actions.push_back(session_action::SelectMonitor{id});
    });
    MonitorSession& monitor = driver.app().monitor_set.monitors.front();
    ASSERT_TRUE(monitor.capture_drain.has_value())
        << (monitor.notice ? monitor.notice->text : std::string("no notice"));
    device.start();
    ASSERT_TRUE(driver.run_until([&](const AppState&) { return monitor.retained.size() >= 1000; }));

    driver.draw_each_frame([&run](AppState&) { run.check_frame(); });
    const int first_frame = ImGui::GetFrameCount();
    int events = 0;
    const auto began = Clock::now();
    while (ImGui::GetFrameCount() - first_frame < budget) {
        run.one_event();
        ++events;
    }
    const int frames = ImGui::GetFrameCount() - first_frame;
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    driver.draw_each_frame({});
    device.stop();

    std::string kinds;
    for (const auto& [kind, count] : run.events)
        kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    std::printf(
        "[ random ] seed %llu: %d frames (%d checked), %d events (%s) in %.1f s; results "
        "pane opened %d times, %d level switches, %d tab changes, %d released views drawn "
        "again, records cleared %d times; %zu records retained, %llu lines written; %d stack "
        "faults, 0 aborts\n",
        static_cast<unsigned long long>(seed), frames, run.frames_checked, events, kinds.c_str(),
        seconds, run.pane_openings, run.level_switches, run.shown_monitor_changes,
        run.released_views_drawn_again, run.clears, monitor.retained.size(),
        static_cast<unsigned long long>(device.lines()), run.stack_faults);
    EXPECT_EQ(run.stack_faults, 0) << run.first_fault;
    // The capture ran all along.
    EXPECT_TRUE(monitor.connected);
    EXPECT_FALSE(monitor.capture_notice.has_value())
        << (monitor.capture_notice ? monitor.capture_notice->text : "");
}

}  // namespace
}  // namespace morvel::ui::testing::random_input
