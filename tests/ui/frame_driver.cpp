#include "build_paths.hpp"
#include "frame_driver.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include "ui/theme/fonts.hpp"
#include "ui/window/main_panels.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>

namespace morvel::ui::testing {

// Records every item the toolkit adds while a driver's frame runs. The test program links
// with --wrap for ImGui::ItemAdd, so the toolkit's own calls come here first.
struct ItemRecorder {
    static FrameDriver*& active() {
        static FrameDriver* driver = nullptr;
        return driver;
    }
    static ItemLog*& log() {
        static ItemLog* log = nullptr;
        return log;
    }
    static void record(const ImRect& bb, ImGuiID id, bool visible) {
        FrameDriver* driver = active();
        ItemLog* log = ItemRecorder::log();
        ImGuiContext* g = GImGui;
        if ((driver == nullptr && log == nullptr) || id == 0 || g == nullptr ||
            g->CurrentWindow == nullptr)
            return;
        ImGuiWindow* window = g->CurrentWindow;
        FoundItem item;
        item.id = id;
        item.min = bb.Min;
        item.max = bb.Max;
        item.window = window->Name;
        item.visible = visible;
        item.window_hidden = window->Hidden;
        std::vector<FoundItem>& items = driver != nullptr ? driver->items_ : log->items_;
        std::vector<ImGuiID>& seeds = driver != nullptr ? driver->seeds_ : log->seeds_;
        items.push_back(std::move(item));
        seeds.push_back(window->IDStack.back());
    }
    // The toolkit stops its text log when a top-level window, popup or tooltip ends, and
    // drops what it held. The driver keeps the text so far and logs on in the next window.
    static void before_window_end() {
        FrameDriver* driver = active();
        ImGuiContext* g = GImGui;
        if (driver == nullptr || g == nullptr || !g->LogEnabled)
            return;
        driver->text_ += g->LogBuffer.c_str();
        g->LogBuffer.clear();
    }
    static void after_window_end() {
        ImGuiContext* g = GImGui;
        if (active() != nullptr && g != nullptr && !g->LogEnabled && g->CurrentWindow != nullptr) {
            driver_newline();
            ImGui::LogToBuffer();
        }
    }
    static void driver_newline() {
        std::string& text = active()->text_;
        if (!text.empty() && text.back() != '\n')
            text += '\n';
    }
};

}  // namespace morvel::ui::testing

// The toolkit's ItemAdd, wrapped at link time (-Wl,--wrap=<its mangled name>).
extern "C" bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id,
                                                         const ImRect* nav_bb,
                                                         ImGuiItemFlags extra_flags);
extern "C" bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id,
                                                         const ImRect* nav_bb,
                                                         ImGuiItemFlags extra_flags) {
    const bool visible = __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav_bb, extra_flags);
    morvel::ui::testing::ItemRecorder::record(bb, id, visible);
    return visible;
}

// The toolkit's BeginChild, wrapped so that the driver's text log does not change how a child
// window is laid out: while a log runs, the toolkit never hides a child window that lies outside
// its parent's view, so its items are laid out as though seen. The program runs without a log,
// and a layout that depends on that (a frame measured while hidden) must show in the tests too.
extern "C" bool __real__ZN5ImGui10BeginChildEPKcRK6ImVec2bi(const char* id, const ImVec2& size,
                                                            bool border, ImGuiWindowFlags flags);
extern "C" bool __wrap__ZN5ImGui10BeginChildEPKcRK6ImVec2bi(const char* id, const ImVec2& size,
                                                            bool border, ImGuiWindowFlags flags) {
    ImGuiContext* g = GImGui;
    const bool logging = g != nullptr && g->LogEnabled;
    if (logging)
        g->LogEnabled = false;
    const bool visible = __real__ZN5ImGui10BeginChildEPKcRK6ImVec2bi(id, size, border, flags);
    if (logging)
        g->LogEnabled = true;
    return visible;
}
extern "C" bool __real__ZN5ImGui10BeginChildEjRK6ImVec2bi(ImGuiID id, const ImVec2& size,
                                                          bool border, ImGuiWindowFlags flags);
extern "C" bool __wrap__ZN5ImGui10BeginChildEjRK6ImVec2bi(ImGuiID id, const ImVec2& size,
                                                          bool border, ImGuiWindowFlags flags) {
    ImGuiContext* g = GImGui;
    const bool logging = g != nullptr && g->LogEnabled;
    if (logging)
        g->LogEnabled = false;
    const bool visible = __real__ZN5ImGui10BeginChildEjRK6ImVec2bi(id, size, border, flags);
    if (logging)
        g->LogEnabled = true;
    return visible;
}

extern "C" void __real__ZN5ImGui3EndEv();
extern "C" void __wrap__ZN5ImGui3EndEv() {
    morvel::ui::testing::ItemRecorder::before_window_end();
    __real__ZN5ImGui3EndEv();
    morvel::ui::testing::ItemRecorder::after_window_end();
}
extern "C" void __real__ZN5ImGui8EndPopupEv();
extern "C" void __wrap__ZN5ImGui8EndPopupEv() {
    morvel::ui::testing::ItemRecorder::before_window_end();
    __real__ZN5ImGui8EndPopupEv();
    morvel::ui::testing::ItemRecorder::after_window_end();
}
extern "C" void __real__ZN5ImGui10EndTooltipEv();
extern "C" void __wrap__ZN5ImGui10EndTooltipEv() {
    morvel::ui::testing::ItemRecorder::before_window_end();
    __real__ZN5ImGui10EndTooltipEv();
    morvel::ui::testing::ItemRecorder::after_window_end();
}

namespace morvel::ui::testing {

namespace {

constexpr float kFrameSeconds = 1.0f / 60.0f;

// The keys the program's shortcuts read, mapped as the window system's backend maps them.
void map_keys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
    io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
    io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
    io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
    io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
    io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

bool label_matches(std::string_view label, ImGuiID seed, ImGuiID id) {
    return ImHashStr(label.data(), label.size(), seed) == id;
}

bool in_window(const FoundItem& item, std::string_view window) {
    if (item.window == window)
        return true;
    // Child windows are named "<parent>/<child>".
    return item.window.size() > window.size() && item.window.compare(0, window.size(), window) == 0 &&
           item.window[window.size()] == '/';
}

// One font atlas per interface scale for every driver of the process: the program's fonts
// are baked once at each scale (the program keeps an atlas that already holds them), not once
// per test, nor again each time tests at different scales follow one another.
ImFontAtlas& shared_font_atlas(float scale) {
    // The map and its atlases live as long as the process (no destructor at exit).
    static auto* atlases = new std::map<long, ImFontAtlas*>();
    ImFontAtlas*& atlas = (*atlases)[std::lround(scale * 100.0f)];
    if (atlas == nullptr)
        atlas = new ImFontAtlas();
    return *atlas;
}

}  // namespace

FrameDriver::FrameDriver(AppCreation creation, FrameDriverOptions options)
    : draw_each_frame_(options.draw_each_frame), width_(options.width), height_(options.height) {
    if (glfwInit() == GLFW_FALSE)
        throw std::runtime_error("the test display is not available");
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    window_ = glfwCreateWindow(width_, height_, "Morvel frame driver", nullptr, nullptr);
    if (window_ == nullptr) {
        glfwTerminate();
        throw std::runtime_error("could not create the test window");
    }
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(0);
    set_worker_end_wake(glfwPostEmptyEvent);

    context_ = ImGui::CreateContext(&shared_font_atlas(1.0f));
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    map_keys(io);
    // The clipboard is the window system's, as the program's window backend sets it up.
    io.ClipboardUserData = window_;
    io.SetClipboardTextFn = [](void* window, const char* text) {
        glfwSetClipboardString(static_cast<GLFWwindow*>(window), text);
    };
    io.GetClipboardTextFn = [](void* window) {
        return glfwGetClipboardString(static_cast<GLFWwindow*>(window));
    };
    ImGui_ImplOpenGL3_Init("#version 150");

    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    static_cast<void>(receiver);
    program_ = morvel_app_creator(std::move(sender), std::move(creation))();
    morvel_ = static_cast<MorvelApp*>(program_.get());
    if (!options.login_window)
        app().login_prompt_pending = false;
    if (options.ui_scale_percent != 100)
        accept_ui_scale(options.ui_scale_percent);
}

void FrameDriver::accept_ui_scale(std::uint16_t percent) {
    // As a preferences load would; the frame asks for the scale and the fonts are baked for
    // it before the next frame.
    auto scaled = std::make_shared<StoredPreferences>(*app().preferences_store.stored);
    scaled->preferences.ui_scale_percent = percent;
    app().preferences_store.stored = std::move(scaled);
    frame();
}

FrameDriver::~FrameDriver() {
    ImGui::SetCurrentContext(context_);
    if (program_ && !closed_)
        program_->on_exit();
    program_.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context_);
    glfwDestroyWindow(window_);
    set_worker_end_wake(nullptr);
    glfwTerminate();
}

AppState& FrameDriver::app() {
    return morvel_->state();
}

void FrameDriver::run_one(const std::function<void(AppState&)>& during_draw) {
    if (closed_)
        throw std::logic_error("the window has closed");
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    int fb_width = 0;
    int fb_height = 0;
    glfwGetFramebufferSize(window_, &fb_width, &fb_height);
    io.DeltaTime = kFrameSeconds;

    pacer_.frame_started();
    FrameContext frame(window_, glfwWindowShouldClose(window_) == GLFW_TRUE);
    // A frame that asks for another interface scale has the program install its fonts at it
    // (before_frame); they are installed into that scale's atlas, which holds them already
    // when an earlier driver of the process used the scale.
    if (const std::optional<float> asked = app().frame.window.ui_scale;
        asked && *asked != installed_interface_scale())
        io.Fonts = &shared_font_atlas(*asked);
    morvel_->before_frame();
    // The display in points, as the program's runner gives it; the pointer is set in points
    // by the input calls.
    scale_ = installed_interface_scale();
    io.DisplaySize = ImVec2(static_cast<float>(width_) / scale_, static_cast<float>(height_) / scale_);
    io.DisplayFramebufferScale =
        ImVec2(width_ > 0 ? scale_ * static_cast<float>(fb_width) / static_cast<float>(width_) : 1.0f,
               height_ > 0 ? scale_ * static_cast<float>(fb_height) / static_cast<float>(height_)
                           : 1.0f);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::LogToBuffer();
    items_.clear();
    seeds_.clear();
    text_.clear();
    ItemRecorder::active() = this;

    // The program's frame, as run_window_frame runs it, with the test's drawing between the
    // panels and the frame's finish.
    AppState& state = app();
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    update_app_frame(state, read_frame_input(frame));
    const auto updated = Clock::now();
    draw_main_panels(state);
    if (during_draw)
        during_draw(state);
    else if (each_frame_)
        each_frame_(state);
    finish_app_frame(state);
    carry_out_window_requests(state.frame.window, frame);
    last_requests_ = state.frame.window;

    ItemRecorder::before_window_end();
    ItemRecorder::active() = nullptr;
    ImGui::LogFinish();
    const auto screens_done = Clock::now();
    ImGui::Render();

    if (draw_each_frame_ || read_back_) {
        glViewport(0, 0, fb_width, fb_height);
        glClearColor(12.0f / 255.0f, 12.0f / 255.0f, 12.0f / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    if (read_back_) {
        read_back_ = false;
        pixels_width_ = fb_width;
        pixels_height_ = fb_height;
        pixels_scale_ = io.DisplayFramebufferScale.x;
        std::vector<unsigned char> bottom_up(static_cast<std::size_t>(fb_width) * fb_height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, fb_width, fb_height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
        pixels_.assign(bottom_up.size(), 0);
        const std::size_t row = static_cast<std::size_t>(fb_width) * 4;
        for (int y = 0; y < fb_height; ++y) {
            std::copy_n(bottom_up.data() + static_cast<std::size_t>(fb_height - 1 - y) * row,
                        row, pixels_.data() + static_cast<std::size_t>(y) * row);
        }
    }
    const auto drawn = Clock::now();
    if (draw_each_frame_)
        glfwSwapBuffers(window_);
    times_ = {updated - started, screens_done - updated, drawn - screens_done,
              Clock::now() - drawn};

    // Keys pressed for this frame go up for the next; typed text was consumed.
    for (bool& down : io.KeysDown)
        down = false;
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
    io.MouseWheel = 0.0f;

    // Frames here keep a busy window's cadence: run_until waits for answers on it. The rest
    // of an unchanged window is the runner's own (frame_pacing_test).
    pacer_.frame_finished(frame, true);
    if (frame.closing()) {
        closed_ = true;
        program_->on_exit();
    }
}

void FrameDriver::frame(const std::function<void(AppState&)>& during_draw) {
    run_one(during_draw);
}

void FrameDriver::draw_each_frame(std::function<void(AppState&)> draw) {
    each_frame_ = std::move(draw);
}

void FrameDriver::frames(int count) {
    for (int i = 0; i < count; ++i)
        run_one({});
}

bool FrameDriver::run_until(const std::function<bool(const AppState&)>& done,
                            std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!closed_) {
        if (done(app()))
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // Wait as the program's loop does: for a wake from a worker, or until the repaint
        // falls due, but never past the deadline.
        pacer_.wait_for_next_frame(deadline);
        run_one({});
    }
    return done(app());
}

bool FrameDriver::run_until_closed(std::chrono::milliseconds limit) {
    run_until([](const AppState&) { return false; }, limit);
    return closed_;
}

ItemLog::ItemLog() {
    ItemRecorder::log() = this;
}

ItemLog::~ItemLog() {
    if (ItemRecorder::log() == this)
        ItemRecorder::log() = nullptr;
}

void ItemLog::clear() {
    items_.clear();
    seeds_.clear();
}

std::optional<FoundItem> ItemLog::find(std::string_view label) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (label_matches(label, seeds_[i], items_[i].id))
            return items_[i];
    }
    return std::nullopt;
}

std::optional<FoundItem> FrameDriver::find(std::string_view label) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (label_matches(label, seeds_[i], items_[i].id))
            return items_[i];
    }
    return std::nullopt;
}

std::optional<FoundItem> FrameDriver::find_in(std::string_view window,
                                              std::string_view label) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (in_window(items_[i], window) && label_matches(label, seeds_[i], items_[i].id))
            return items_[i];
    }
    return std::nullopt;
}

std::optional<FoundItem> FrameDriver::find_id(ImGuiID id) const {
    for (const FoundItem& item : items_) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

void FrameDriver::drag(ImVec2 from, ImVec2 to, int steps, int button) {
    move_mouse(from);
    run_one({});
    mouse_button(true, button);
    run_one({});
    const int count = std::max(steps, 1);
    for (int i = 1; i <= count; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(count);
        move_mouse(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        run_one({});
    }
    mouse_button(false, button);
    run_one({});
}

void FrameDriver::move_mouse(ImVec2 position) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MousePos = position;
}

void FrameDriver::mouse_button(bool down, int button) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MouseDown[button] = down;
}

void FrameDriver::wheel(float vertical) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MouseWheel += vertical;
}

void FrameDriver::press_and_release(int button) {
    mouse_button(true, button);
    run_one({});
    mouse_button(false, button);
    run_one({});
}

void FrameDriver::click_at(ImVec2 position, int button) {
    move_mouse(position);
    run_one({});
    press_and_release(button);
}

void FrameDriver::click_item(const FoundItem& item, int button) {
    move_mouse(item.centre());
    run_one({});
    // As a person would: the press goes where the item stands once the pointer is there. The
    // frame in which the pointer arrived may have moved it (a line above it came or went as
    // time passed); the pointer then follows it first.
    if (const std::optional<FoundItem> now = find_id(item.id);
        now && now->visible && (now->min.x != item.min.x || now->min.y != item.min.y)) {
        move_mouse(now->centre());
        run_one({});
    }
    press_and_release(button);
}

bool FrameDriver::click(std::string_view label, int button) {
    std::optional<FoundItem> item = find(label);
    if (item && item->window_hidden) {  // as a person would: once the window shows
        run_one({});
        item = find(label);
    }
    if (!item || !item->visible)
        return false;
    click_item(*item, button);
    return true;
}

bool FrameDriver::click_in(std::string_view window, std::string_view label, int button) {
    std::optional<FoundItem> item = find_in(window, label);
    if (item && item->window_hidden) {
        run_one({});
        item = find_in(window, label);
    }
    if (!item || !item->visible)
        return false;
    click_item(*item, button);
    return true;
}

void FrameDriver::type_text(std::string_view utf8) {
    ImGui::SetCurrentContext(context_);
    const std::string text(utf8);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    run_one({});
}

std::string FrameDriver::clipboard() const {
    const char* text = glfwGetClipboardString(window_);
    return text != nullptr ? text : "";
}

void FrameDriver::press_key(ImGuiKey key, bool ctrl, bool shift) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[key]] = true;
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    run_one({});
    run_one({});
}

void FrameDriver::close_window() {
    glfwSetWindowShouldClose(window_, GLFW_TRUE);
    run_one({});
}

void FrameDriver::resize(int width, int height) {
    width_ = width;
    height_ = height;
    glfwSetWindowSize(window_, width, height);
}

std::filesystem::path FrameDriver::screenshot(const std::string& name,
                                              const std::function<void(AppState&)>& during_draw) {
    read_back_ = true;
    run_one(during_draw);
    const std::filesystem::path folder = std::filesystem::path(morvel::testing::kBinaryDir) / "screenshots";
    std::filesystem::create_directories(folder);
    // Frames at another interface scale carry its percent in the name.
    const int percent = static_cast<int>(std::lround(scale_ * 100.0f));
    const std::string suffix = percent == 100 ? "" : "_" + std::to_string(percent);
    const std::filesystem::path file = folder / (name + suffix + ".png");
    stbi_write_png(file.c_str(), pixels_width_, pixels_height_, 4, pixels_.data(),
                   pixels_width_ * 4);
    return file;
}

std::array<unsigned char, 4> FrameDriver::pixel(float x, float y) const {
    const auto px = static_cast<std::size_t>(x * pixels_scale_);
    const auto py = static_cast<std::size_t>(y * pixels_scale_);
    const std::size_t at = (py * pixels_width_ + px) * 4;
    return {pixels_[at], pixels_[at + 1], pixels_[at + 2], pixels_[at + 3]};
}

}  // namespace morvel::ui::testing
