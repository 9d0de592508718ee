// The program's window under the test display: it opens with its size, runs frames with the
// program's fonts and theme, and is saved as a screenshot for a look by eye.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <stb_image_write.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "app/preferences/preferences_store_files.hpp"
#include "app/preferences/preferences_worker.hpp"
#include "app/shell/native_options.hpp"
#include "ui/widgets/raw_journal_chip.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/settings/usb_device_choices.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/window/morvel_window.hpp"

namespace morvel::ui {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

fs::path fresh_dir(const std::string& name) {
    const fs::path dir =
        fs::temp_directory_path() / ("morvel-ui-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The program's application object without worker threads: a thread left running at exit
// trips the leak checker once the OpenGL driver has been unloaded. Port discovery keeps its
// empty table, and preferences.json is read from the XDG configuration folder on the
// calling thread, its answer waiting for the first frame.
GuiAppCreator program_creator(Sender<UpdateHandoff> sender) {
    AppCreation creation;
    creation.startup.start_port_discovery = [] {
        PortDiscovery discovery;
        discovery.cell = std::make_shared<PortDiscoveryCell>();
        return discovery;
    };
    creation.startup.preferences.start_load = [](PreferencesLoadRequest request) {
        auto [answer_sender, answer] = make_channel<PreferencesAnswer>(1);
        run_preferences_load(request, std::move(answer_sender));
        return Result<PreferencesWorker, std::string>(
            PreferencesWorker{WorkerHandle<void>(), std::move(answer)});
    };
    return morvel_app_creator(std::move(sender), std::move(creation));
}

// What the sample app saw; it outlives the app, which the runner destroys at the end.
struct Observed {
    std::optional<std::chrono::milliseconds> repaint_requested;
    std::vector<std::string> monitor_titles;  // after the program's last frame
    std::uint32_t first_monitor_baud_rate = 0;
    int close_requests = 0;
    bool exited = false;
    std::vector<ImWchar> uncovered;  // the start-up check of the fonts, in the last frame
};

// The program's app with a sample of every family and a few themed widgets drawn over it.
class SampleApp : public GuiApp {
  public:
    SampleApp(std::unique_ptr<GuiApp> program, Observed& observed)
        : program_(std::move(program)), observed_(observed) {}

    void update(FrameContext& frame) override {
        observed_.close_requests += frame.close_requested() ? 1 : 0;  // before the program answers
        program_->update(frame);
        observed_.repaint_requested = frame.repaint_cadence();
        const AppState& state = static_cast<MorvelApp&>(*program_).state();
        observed_.monitor_titles.clear();
        for (const MonitorSession& monitor : state.monitor_set.monitors)
            observed_.monitor_titles.push_back(monitor.title);
        if (!state.monitor_set.monitors.empty())
            observed_.first_monitor_baud_rate = state.monitor_set.monitors.front().line.baud_rate;
        observed_.uncovered = uncovered_fixed_text_characters();

        ImGui::SetNextWindowPos(ImVec2(60, 60));
        ImGui::SetNextWindowSize(ImVec2(720, 600));
        ImGui::Begin("Fonts and theme", nullptr, ImGuiWindowFlags_NoSavedSettings);
        struct Line {
            FontFamily family;
            float points;
            const char* text;
        };
        const Line lines[] = {
            {FontFamily::Proportional, 22.0f, "Heading · Morvel"},
            {FontFamily::Proportional, 14.0f, "Body: Connecting… 115200 baud – 8N1 — ready ’ok’"},
            {FontFamily::Proportional, 13.0f, "Button size: ↑ ↓ → × − ≤ ≥ ≈ Σ ₁ é"},
            {FontFamily::Proportional, 11.0f, "Small: 1024 B received · 512 B synced"},
            {FontFamily::InterMedium, 14.0f, "Inter Medium 14: Device discovery failed"},
            {FontFamily::InterBold, 14.0f, "Inter Bold 14: Auto-detect start failed"},
            {FontFamily::RazorazAzur, 12.0f, "Razoraz Azur 12: [12:00:01.250][I][wifi] up …"},
            {FontFamily::Monospace, 12.0f, "Monospace style 12: toolkit font"},
        };
        for (const Line& line : lines) {
            ImGui::PushFont(find_font(line.family, line.points));
            ImGui::TextUnformatted(line.text);
            ImGui::PopFont();
        }
        ImGui::Separator();
        JournalSnapshot journal;
        journal.received_bytes = 1024;
        journal.committed_position.bytes = 512;
        draw_raw_journal_chip_compact(journal);
        show_notice_hover_body("Could not start serial device discovery: no permission.", false);
        ImGui::TextUnformatted(
            usb_device_choice_label("COM7 (FTDI)", {0x403, 0x6001, "A50285BI"}).c_str());
        draw_manage_profiles_button();
        ImGui::SameLine();
        draw_access_edit_toggle(false);
        ImGui::SameLine();
        themed_button("Connect Device");
        static bool follow = true;
        themed_checkbox("Follow incoming", &follow);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(160.0f);
        if (themed_begin_combo("Baud rate", "115200")) {
            ImGui::Selectable("9600");
            ImGui::EndCombo();
        }
        static char command[64] = "AT+GMR";
        ImGui::InputText("Command", command, sizeof command);
        ImGui::End();
    }
    void on_exit() override {
        observed_.exited = true;
        program_->on_exit();
    }

  private:
    std::unique_ptr<GuiApp> program_;
    Observed& observed_;
};

struct Capture {
    RenderedFrame frame;
    std::vector<unsigned char> rgba;  // top row first
    unsigned char at(int x, int y, int channel) const {
        return rgba[(static_cast<std::size_t>(y) * frame.framebuffer_width + x) * 4 + channel];
    }
};

TEST(NativeWindow, OpensAtItsSizeRunsFramesAndSavesAScreenshot) {
    const fs::path config = fresh_dir("config");
    const fs::path data = fresh_dir("data");
    ScopedEnv xdg_config("XDG_CONFIG_HOME", config.string());
    ScopedEnv xdg_data("XDG_DATA_HOME", data.string());
    PreferencesDocument preferences;
    preferences.preferences.monitor_defaults.line.baud_rate = 230400;
    // The login window stays away, so the panels show as they are.
    preferences.preferences.server_connection.skip_launch_sign_in = true;
    fs::create_directories(config / "Morvel" / "config");
    std::ofstream(preferences_file_path(config / "Morvel" / "config"), std::ios::binary)
        << write_preferences_document(preferences).value();

    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    Observed observed;
    int created = 0;
    GuiAppCreator program = program_creator(std::move(sender));
    GuiAppCreator creator = [&]() -> std::unique_ptr<GuiApp> {
        ++created;
        return std::make_unique<SampleApp>(program(), observed);
    };

    Capture last;
    int frames = 0;
    RunnerHooks hooks;
    hooks.max_frames = 4;
    hooks.after_render = [&](const RenderedFrame& frame) {
        ++frames;
        last.frame = frame;
        const int w = frame.framebuffer_width;
        const int h = frame.framebuffer_height;
        std::vector<unsigned char> bottom_up(static_cast<std::size_t>(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
        last.rgba.resize(bottom_up.size());
        for (int y = 0; y < h; ++y) {
            std::copy_n(&bottom_up[static_cast<std::size_t>(h - 1 - y) * w * 4], w * 4,
                        &last.rgba[static_cast<std::size_t>(y) * w * 4]);
        }
    };

    NativeOptions options = morvel_native_options(RgbaImage{});
    auto ran = run_native_window(options, creator, hooks);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(observed.exited);
    EXPECT_EQ(observed.repaint_requested, std::chrono::milliseconds(50));
    // The application object kept the hand-off sender for the run and dropped it after.
    EXPECT_TRUE(receiver.senders_gone());
    // The first monitor opened with the monitor defaults of the loaded preferences.
    EXPECT_EQ(observed.monitor_titles, std::vector<std::string>{"Monitor 1"});
    EXPECT_EQ(observed.first_monitor_baud_rate, 230400u);
    // The built-in fonts draw every character of the texts shown.
    EXPECT_TRUE(observed.uncovered.empty());

    EXPECT_EQ(last.frame.window_width, 1200);
    EXPECT_EQ(last.frame.window_height, 800);
    ASSERT_EQ(last.frame.framebuffer_width, 1200);
    ASSERT_EQ(last.frame.framebuffer_height, 800);

    // Far from the sample window the central panel's fill shows.
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_EQ(last.at(1100, 400, channel), 18);
    // The sample window has the bar fill, and text was drawn into it.
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_EQ(last.at(700, 620, channel), 20);
    int bright = 0;
    for (int y = 80; y < 300; ++y) {
        for (int x = 70; x < 700; ++x)
            bright += last.at(x, y, 0) > 150 ? 1 : 0;
    }
    EXPECT_GT(bright, 1000);

    const fs::path out = fs::path(morvel::testing::kBinaryDir) / "screenshots";
    fs::create_directories(out);
    const fs::path file = out / "morvel_window.png";
    ASSERT_NE(
        stbi_write_png(file.c_str(), last.frame.framebuffer_width, last.frame.framebuffer_height, 4,
                       last.rgba.data(), last.frame.framebuffer_width * 4),
        0);
    fs::remove_all(config);
    fs::remove_all(data);
}

TEST(NativeWindow, CloseRequestEndsTheLoopAfterThatFrameAndCallsOnExitOnce) {
    const fs::path config = fresh_dir("close-config");
    ScopedEnv xdg_config("XDG_CONFIG_HOME", config.string());
    PreferencesDocument preferences;
    preferences.preferences.server_connection.skip_launch_sign_in = true;
    fs::create_directories(config / "Morvel" / "config");
    std::ofstream(preferences_file_path(config / "Morvel" / "config"), std::ios::binary)
        << write_preferences_document(preferences).value();
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    Observed observed;
    GuiAppCreator program = program_creator(std::move(sender));
    int frames = 0;
    RunnerHooks hooks;  // no frame limit: only the close ends the loop
    hooks.after_render = [&](const RenderedFrame& frame) {
        ++frames;
        // What the window system does when the operator closes the window; the next frame
        // sees the request.
        if (frame.index == 1)
            glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
    };
    auto ran = run_native_window(
        morvel_native_options(RgbaImage{}),
        [&]() -> std::unique_ptr<GuiApp> {
            return std::make_unique<SampleApp>(program(), observed);
        },
        hooks);
    ASSERT_TRUE(ran.ok()) << ran.error();
    // The program cancels the close, shuts its monitor down and closes the window itself a
    // frame or two later; the window system asked once.
    EXPECT_GE(frames, 3);
    EXPECT_LE(frames, 6);
    EXPECT_EQ(observed.close_requests, 1);
    EXPECT_TRUE(observed.exited);
    fs::remove_all(config);
}

// Keeps the window open after the first close request and closes it itself two frames later,
// the way the program's own exit flow replaces the window system's close.
class CancellingApp : public GuiApp {
  public:
    explicit CancellingApp(std::vector<std::string>& log) : log_(log) {}
    void update(FrameContext& frame) override {
        ++frame_;
        frame.request_repaint_after(std::chrono::milliseconds(0));
        if (frame.close_requested()) {
            log_.push_back("close requested in frame " + std::to_string(frame_));
            frame.cancel_close();
            close_in_frame_ = frame_ + 2;
        }
        if (frame_ == close_in_frame_)
            frame.request_close();
    }
    void on_exit() override { log_.push_back("exit after frame " + std::to_string(frame_)); }

  private:
    std::vector<std::string>& log_;
    int frame_ = 0;
    int close_in_frame_ = -1;
};

TEST(NativeWindow, CancelledCloseKeepsTheWindowUntilTheAppClosesIt) {
    std::vector<std::string> log;
    RunnerHooks hooks;
    hooks.after_render = [](const RenderedFrame& frame) {
        if (frame.index == 0)
            glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
    };
    auto ran = run_native_window(
        morvel_native_options(RgbaImage{}),
        [&]() -> std::unique_ptr<GuiApp> { return std::make_unique<CancellingApp>(log); }, hooks);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(log, (std::vector<std::string>{"close requested in frame 2", "exit after frame 4"}));
}

TEST(NativeWindow, ProgramWithoutADisplayPrintsTheErrorAndExitsWithOne) {
    const fs::path dir = fresh_dir("no-display");
    const fs::path err = dir / "stderr.txt";
    const std::string program = std::string(morvel::testing::kBinaryDir) + "/morvel";
    ASSERT_TRUE(fs::exists(program)) << program;
    const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                program + "' 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind("Error: ", 0), 0u) << text.str();
    EXPECT_NE(text.str().find("DISPLAY"), std::string::npos) << text.str();
    // The runner keeps no file of its own.
    EXPECT_FALSE(fs::exists(dir / "imgui.ini"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace morvel::ui
