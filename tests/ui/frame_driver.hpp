// FrameDriver: runs the program's real frames (read_frame_input, update_app_frame, the main
// panels, finish_app_frame, the window requests) in a real GLFW window with the OpenGL 3
// renderer under the test display, one frame per call, and feeds synthetic mouse, keyboard
// and text input through the toolkit's IO between frames.
//
// Use:
//
//   FrameDriver driver(creation);            // AppCreation: fake startup seams, fonts
//   driver.frames(2);                        // the first frames (preferences load, ...)
//   ASSERT_TRUE(driver.click("Connect"));    // move, press, release: three frames
//   driver.type_text("AT+GMR");              // text into the focused field, one frame
//   driver.press_key(ImGuiKey_Enter);        // one frame down, one frame up
//   driver.run_until([](const AppState& a) { return ...; });  // waits for workers
//   EXPECT_EQ(driver.app().monitor_set.monitors.size(), 1u);
//   EXPECT_NE(driver.text().find("Monitor 1"), std::string::npos);
//   driver.screenshot("monitor_workspace");  // build/test/screenshots/monitor_workspace.png
//   driver.close_window();                   // the window's close button, then one frame
//
// Widgets are found by label in what the last frame submitted: `find("Connect")` matches
// every item whose id is the label's hash under the id stack in force when it was added,
// whatever PushID scopes surround it, so "Save##monitor" style labels are given whole.
// `find_in("##left_panel", "Connect")` limits the search to one toolkit window (a window's
// name as given to Begin, child windows included by their full "parent/child" name).
// Items without an id (plain text) are not found this way; use text() for them.
//
// `during_draw` callbacks run after the panels are drawn and before finish_app_frame, so a
// test can record a SessionAction into app.frame.actions as a screen would. A test that draws
// a screen of its own gives it to draw_each_frame(): it is then drawn in every frame the
// driver runs (clicks, typing, run_until included), except a frame given its own during_draw.
//
// The driver finds items by wrapping the toolkit's ItemAdd at link time (the test program
// links with --wrap for it); the program itself is untouched.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/app_state.hpp"
#include "ui/window/morvel_window.hpp"

struct GLFWwindow;

namespace morvel::ui::testing {

// An item that the last frame submitted.
struct FoundItem {
    ImGuiID id = 0;
    ImVec2 min;
    ImVec2 max;
    std::string window;  // the toolkit window that holds it
    bool visible = false;  // not clipped away
    // Its window was laid out but not shown in that frame (a menu's first frame, measured
    // before it is placed): no one could click it there yet.
    bool window_hidden = false;
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f); }
};

// The items that frames submit outside a driver, for a test that runs the program in its real
// window (run_native_window): while it lives, every item a frame adds is logged here (one log
// at a time, GUI thread only, and only while no driver runs a frame). Clear it as each frame
// starts; find() as the driver's.
class ItemLog {
  public:
    ItemLog();
    ~ItemLog();
    ItemLog(const ItemLog&) = delete;
    ItemLog& operator=(const ItemLog&) = delete;

    void clear();
    std::optional<FoundItem> find(std::string_view label) const;
    const std::vector<FoundItem>& items() const { return items_; }

  private:
    std::vector<FoundItem> items_;
    std::vector<ImGuiID> seeds_;  // the id seed each item was added under

    friend struct ItemRecorder;
};

struct FrameDriverOptions {
    int width = 1200;  // the window's inner size in pixels
    int height = 800;
    // The accepted interface scale: the frames lay out width / scale × height / scale points.
    std::uint16_t ui_scale_percent = 100;
    // Offer the login window at start as the program does; off, the window is never offered,
    // so that tests of other screens start on the workspace.
    bool login_window = false;
    // Draw every frame with OpenGL and swap, as the program's window does. Off, a frame is
    // drawn only when it is read back (screenshot): the toolkit still renders its draw lists
    // every frame, and the software rasterizer's work is spared where nothing looks at it.
    bool draw_each_frame = false;
};

class FrameDriver {
  public:
    // Builds the application object and installs the fonts and theme the way the program
    // does (morvel_app_creator), in a fresh window and toolkit context.
    explicit FrameDriver(AppCreation creation, FrameDriverOptions options = {});
    ~FrameDriver();
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    AppState& app();

    // Accepts an interface scale into the stored preferences and runs one frame; the frames
    // after it lay out at that scale.
    void accept_ui_scale(std::uint16_t percent);

    // One frame. `during_draw` runs after the panels and before finish_app_frame.
    void frame(const std::function<void(AppState&)>& during_draw = {});
    // Drawn after the panels in every later frame that is not given a during_draw of its own;
    // an empty function stops it.
    void draw_each_frame(std::function<void(AppState&)> draw);
    void frames(int count);

    // Runs frames until `done` holds, waiting between frames as the program does (until a
    // worker wakes the window or the frame's repaint falls due). False when `limit` of real
    // time passed first or the window closed; the limit only ends a test that would hang, so
    // it leaves a busy machine plenty of room.
    bool run_until(const std::function<bool(const AppState&)>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(30));

    // Runs frames until the window has closed; false when `limit` passed first.
    bool run_until_closed(std::chrono::milliseconds limit = std::chrono::seconds(30));

    // The window system's clipboard text ("" when it holds none).
    std::string clipboard() const;

    // What the last frame asked of the window.
    const WindowRequests& requests() const { return last_requests_; }
    // Where the last frame's time went: the program's update (workers, pumps), its screens,
    // the toolkit's render with the OpenGL drawing, and the buffer swap.
    struct FrameTimes {
        std::chrono::nanoseconds update{};
        std::chrono::nanoseconds screens{};
        std::chrono::nanoseconds drawing{};
        std::chrono::nanoseconds swap{};
    };
    const FrameTimes& frame_times() const { return times_; }
    // The window has closed: the program's loop would have ended and called on-exit.
    bool window_closed() const { return closed_; }

    // Widgets of the last frame.
    std::optional<FoundItem> find(std::string_view label) const;
    std::optional<FoundItem> find_in(std::string_view window, std::string_view label) const;
    std::optional<FoundItem> find_id(ImGuiID id) const;
    std::vector<FoundItem> items() const { return items_; }
    // The text the last frame drew, a line per row (the toolkit's text log).
    const std::string& text() const { return text_; }

    // Input, applied in the next frame(s).
    void move_mouse(ImVec2 position);
    void mouse_button(bool down, int button = 0);
    void wheel(float vertical);
    // Moves to the item's centre (one frame), presses (one frame) and releases (one frame);
    // when that frame moved the item, the pointer follows it first (one more frame). False,
    // with no frame run, when no visible item has this label.
    bool click(std::string_view label, int button = 0);
    bool click_in(std::string_view window, std::string_view label, int button = 0);
    void click_at(ImVec2 position, int button = 0);
    void click_item(const FoundItem& item, int button = 0);
    // Text typed into the focused widget in one frame.
    void type_text(std::string_view utf8);
    // A key press with optional modifiers: down for one frame, up in the next.
    void press_key(ImGuiKey key, bool ctrl = false, bool shift = false);
    // The window's close button (the window system's close request) and one frame.
    void close_window();
    // The window's inner size; the next frame lays out at it.
    void resize(int width, int height);
    // A press at `from`, a drag through `steps` frames to `to`, and the release there, with
    // the window given the input focus first.
    void drag(ImVec2 from, ImVec2 to, int steps = 4, int button = 0);

    // Runs one more frame and saves it as build/test/screenshots/<name>.png (<name>_125.png
    // at an interface scale of 125 %); gives its path.
    // pixel(x, y) then reads that frame (RGBA) at (x, y) in points.
    // `during_draw` as for frame(), for screens that a test draws itself.
    std::filesystem::path screenshot(const std::string& name,
                                     const std::function<void(AppState&)>& during_draw = {});
    std::array<unsigned char, 4> pixel(float x, float y) const;
    // The interface scale of the last frame: window pixels to a point.
    float scale() const { return scale_; }

  private:
    // Presses (one frame) and releases (one frame) where the pointer is.
    void press_and_release(int button);
    void run_one(const std::function<void(AppState&)>& during_draw);

    GLFWwindow* window_ = nullptr;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<GuiApp> program_;
    MorvelApp* morvel_ = nullptr;
    bool closed_ = false;
    WindowRequests last_requests_;
    std::function<void(AppState&)> each_frame_;
    FrameTimes times_;
    FramePacer pacer_;  // the program's frame pacing, between the frames run_until runs
    std::vector<FoundItem> items_;
    std::vector<ImGuiID> seeds_;  // the id seed each item was added under
    std::string text_;
    bool read_back_ = false;
    bool draw_each_frame_ = false;
    std::vector<unsigned char> pixels_;  // the last screenshot, RGBA, top row first
    int pixels_width_ = 0;
    int pixels_height_ = 0;
    float pixels_scale_ = 1.0f;
    float scale_ = 1.0f;
    int width_;
    int height_;

    friend struct ItemRecorder;
};

}  // namespace morvel::ui::testing
