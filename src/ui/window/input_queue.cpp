/*
 * Carries window events from the GLFW callbacks to ImGui in two stages. The callbacks find their
 * WindowInput through the window's user pointer and either queue an event or just ask for a frame,
 * so install_window_input has to run first. In a frame, take_for_frame applies events from the
 * head of the queue to the held state and gathers characters, wheel turns and focus in a share,
 * and hand_input_to_toolkit copies both into ImGuiIO. The held state lasts between frames while
 * FrameSoFar starts empty, which is why an event refused now is accepted later.
 */
#include "ui/window/input_queue.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cfloat>

namespace morvel::ui {

namespace {

// Looks at both keys of a pair, so releasing the left Ctrl while the right one is down leaves the
// modifier on. The codes index the key table unchecked and must lie in 0 to 511.
bool either_side_held(const HandedInput& handed, int left, int right) {
    return handed.keys[static_cast<std::size_t>(left)] ||
           handed.keys[static_cast<std::size_t>(right)];
}

bool is_modifier_key(int key) {
    switch (key) {
        case GLFW_KEY_LEFT_SHIFT:
        case GLFW_KEY_RIGHT_SHIFT:
        case GLFW_KEY_LEFT_CONTROL:
        case GLFW_KEY_RIGHT_CONTROL:
        case GLFW_KEY_LEFT_ALT:
        case GLFW_KEY_RIGHT_ALT:
        case GLFW_KEY_LEFT_SUPER:
        case GLFW_KEY_RIGHT_SUPER:
            return true;
        default:
            return false;
    }
}

// Ctrl, Alt and Super, which turn the frame's keys into shortcuts: a text field drops the
// characters of a frame in which Ctrl (or, where it stands for Ctrl, Super) is held.
bool is_shortcut_modifier(int key) {
    // Shift stays out because it belongs to typing: after the frame that took the presses of Shift
    // and A, the next can take the character A and both releases together.
    return is_modifier_key(key) && key != GLFW_KEY_LEFT_SHIFT && key != GLFW_KEY_RIGHT_SHIFT;
}

// What the events taken so far in one frame did.
struct FrameSoFar {
    std::array<bool, HandedInput::kKeys> keys_changed{};
    std::array<bool, HandedInput::kButtons> buttons_changed{};
    bool key_pressed = false;      // any key went down
    bool command_pressed = false;  // a key other than a modifier went down
    bool keyboard = false;         // a key changed or a character came
    bool character = false;        // a character came
    bool button = false;           // a mouse button changed
    bool pointer_moved = false;    // the pointer moved, entered or left
    bool wheel = false;
    bool focus_lost = false;
};

}  // namespace

bool HandedInput::ctrl() const {
    return either_side_held(*this, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
}
bool HandedInput::shift() const {
    return either_side_held(*this, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
}
bool HandedInput::alt() const {
    return either_side_held(*this, GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
}
bool HandedInput::super() const {
    return either_side_held(*this, GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
}
bool HandedInput::any_button() const {
    for (const bool down : buttons) {
        if (down)
            return true;
    }
    return false;
}

void InputQueue::seed_pointer(bool inside, double x, double y) {
    handed_.pointer_known = true;
    handed_.pointer_inside = inside;
    handed_.x = x;
    handed_.y = y;
}

// Empties the queue up to the first event that must wait. Typing A queues press, character,
// release: the first call takes the press, as the character may not follow it, and the second
// takes the character and the release. The conditions below test what this frame has already done,
// so the first event always fits and a call on a non-empty queue always makes progress.
InputShare InputQueue::take_for_frame() {
    InputShare share;
    FrameSoFar so_far;
    while (!queue_.empty()) {
        const QueuedInput& in = queue_.front();
        // An event that is ignored leaves this true and is popped; false leaves it at the head for
        // the next call. The breaks inside the switch leave just the switch.
        bool fits = true;
        switch (in.kind) {
            case QueuedInput::Kind::Key: {
                if (in.code < 0 || in.code >= HandedInput::kKeys)
                    break;  // a key the toolkit has no place for
                const auto key = static_cast<std::size_t>(in.code);
                // Releases that arrive after a focus loss end here, since the loss has already
                // cleared the keys.
                if (handed_.keys[key] == in.down)
                    break;  // changes nothing
                // With Ctrl+C, the presses of Ctrl and C share a frame because the modifier comes
                // first; the release of C waits for the next frame, which can take the release of
                // Ctrl too.
                fits = !so_far.keys_changed[key] && !so_far.button && !so_far.focus_lost &&
                       !(is_modifier_key(in.code) && so_far.command_pressed) &&
                       !(is_shortcut_modifier(in.code) && so_far.character);
                if (!fits)
                    break;
                handed_.keys[key] = in.down;
                so_far.keys_changed[key] = true;
                so_far.keyboard = true;
                if (in.down) {
                    so_far.key_pressed = true;
                    so_far.command_pressed = so_far.command_pressed || !is_modifier_key(in.code);
                }
                break;
            }
            case QueuedInput::Kind::Character:
                fits = !so_far.key_pressed && !so_far.button && !so_far.focus_lost;
                if (fits) {
                    share.characters.push_back(static_cast<unsigned>(in.code));
                    so_far.keyboard = true;
                    so_far.character = true;
                }
                break;
            case QueuedInput::Kind::Button: {
                if (in.code < 0 || in.code >= HandedInput::kButtons)
                    break;
                const auto button = static_cast<std::size_t>(in.code);
                if (handed_.buttons[button] == in.down)
                    break;
                // Two different buttons may change in one frame, and a button may follow the
                // wheel, which is not tested here.
                fits = !so_far.buttons_changed[button] && !so_far.keyboard &&
                       !so_far.pointer_moved;
                if (fits) {
                    handed_.buttons[button] = in.down;
                    so_far.buttons_changed[button] = true;
                    so_far.button = true;
                }
                break;
            }
            case QueuedInput::Kind::Pointer:
                // Until pointer_known is set the stored 0, 0 is no real position, so a first
                // report of exactly 0, 0 must not be dropped as unchanged.
                if (handed_.pointer_known && handed_.x == in.x && handed_.y == in.y)
                    break;
                fits = !so_far.button && !so_far.wheel;
                if (fits) {
                    handed_.pointer_known = true;
                    handed_.x = in.x;
                    handed_.y = in.y;
                    so_far.pointer_moved = true;
                }
                break;
            case QueuedInput::Kind::PointerInside:
                if (handed_.pointer_inside == in.down)
                    break;
                fits = !so_far.button && !so_far.wheel;
                if (fits) {
                    handed_.pointer_inside = in.down;
                    so_far.pointer_moved = true;
                }
                break;
            case QueuedInput::Kind::Wheel:
                fits = !so_far.button;
                if (fits) {
                    // Turns add up within a frame: 1 and then 0.5 give 1.5.
                    share.wheel_x += in.x;
                    share.wheel_y += in.y;
                    so_far.wheel = true;
                }
                break;
            case QueuedInput::Kind::Focus:
                if (in.down) {
                    // The share holds one focus value, so a gain after a loss waits, or it would
                    // hide the loss; a loss after a gain replaces it.
                    fits = !so_far.focus_lost;
                    if (fits)
                        share.focus = true;
                    break;
                }
                fits = !so_far.keyboard;
                if (fits) {
                    // The toolkit releases every key as it sees the loss.
                    share.focus = false;
                    handed_.keys.fill(false);
                    so_far.focus_lost = true;
                }
                break;
        }
        if (!fits)
            break;
        queue_.pop_front();
        ++share.taken;
    }
    return share;
}

void hand_input_to_toolkit(const HandedInput& handed, const InputShare& share, ImGuiIO& io) {
    // The loops below write by this code's own table sizes, so a toolkit with other sizes must
    // fail to build.
    static_assert(HandedInput::kKeys == IM_ARRAYSIZE(io.KeysDown));
    static_assert(HandedInput::kButtons == IM_ARRAYSIZE(io.MouseDown));
    for (int key = 0; key < HandedInput::kKeys; ++key)
        io.KeysDown[key] = handed.keys[static_cast<std::size_t>(key)];
    io.KeyCtrl = handed.ctrl();
    io.KeyShift = handed.shift();
    io.KeyAlt = handed.alt();
    io.KeySuper = handed.super();
    for (int button = 0; button < HandedInput::kButtons; ++button)
        io.MouseDown[button] = handed.buttons[static_cast<std::size_t>(button)];
    // A drag that leaves the window keeps its position until the button goes up; then -FLT_MAX,
    // ImGui's mark for no mouse, is given.
    io.MousePos = handed.pointer_valid()
                      ? ImVec2(static_cast<float>(handed.x), static_cast<float>(handed.y))
                      : ImVec2(-FLT_MAX, -FLT_MAX);
    // The turn is added to what ImGui holds, so handing over one share twice would scroll twice.
    io.MouseWheelH += static_cast<float>(share.wheel_x);
    io.MouseWheel += static_cast<float>(share.wheel_y);
    for (const unsigned c : share.characters)
        io.AddInputCharacter(c);
    if (share.focus)
        io.AddFocusEvent(*share.focus);
}

namespace {

void queue_window_input(GLFWwindow* window, const QueuedInput& event) {
    if (WindowInput* input = installed_window_input(window))
        input->queue().push(event);
}

void ask_window_for_frame(GLFWwindow* window) {
    if (WindowInput* input = installed_window_input(window))
        input->ask_for_frame();
}

// GLFW reports an unknown key as -1; it is queued like the others, and take_for_frame takes it
// without effect.
void on_key(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
    // The toolkit repeats a held key by itself; the window system's repeat only asks for the
    // frames that do it.
    if (action == GLFW_REPEAT)
        ask_window_for_frame(window);
    else
        queue_window_input(window, QueuedInput::key(key, action == GLFW_PRESS));
}

void on_character(GLFWwindow* window, unsigned codepoint) {
    queue_window_input(window, QueuedInput::character(codepoint));
}

void on_button(GLFWwindow* window, int button, int action, int /*mods*/) {
    queue_window_input(window, QueuedInput::button(button, action == GLFW_PRESS));
}

void on_pointer(GLFWwindow* window, double x, double y) {
    queue_window_input(window, QueuedInput::pointer(x, y));
}

void on_pointer_inside(GLFWwindow* window, int entered) {
    queue_window_input(window, QueuedInput::pointer_inside(entered == GLFW_TRUE));
}

void on_wheel(GLFWwindow* window, double x, double y) {
    queue_window_input(window, QueuedInput::wheel(x, y));
}

void on_focus(GLFWwindow* window, int focused) {
    queue_window_input(window, QueuedInput::focus(focused == GLFW_TRUE));
}

void on_size(GLFWwindow* window, int /*width*/, int /*height*/) {
    ask_window_for_frame(window);
}

void on_flag(GLFWwindow* window, int /*flag*/) {
    ask_window_for_frame(window);
}

void on_scale(GLFWwindow* window, float /*x*/, float /*y*/) {
    ask_window_for_frame(window);
}

}  // namespace

// The user pointer comes first because the callbacks here find their queue through it. GLFW keeps
// one callback per event, so code that installs its own afterwards would cut this input off.
void install_window_input(GLFWwindow* window, WindowInput& input) {
    glfwSetWindowUserPointer(window, &input);
    glfwSetKeyCallback(window, on_key);
    glfwSetCharCallback(window, on_character);
    glfwSetMouseButtonCallback(window, on_button);
    glfwSetCursorPosCallback(window, on_pointer);
    glfwSetCursorEnterCallback(window, on_pointer_inside);
    glfwSetScrollCallback(window, on_wheel);
    glfwSetWindowFocusCallback(window, on_focus);
    // What else the window system reports asks for a frame that shows the window as it is now.
    glfwSetWindowSizeCallback(window, on_size);
    glfwSetFramebufferSizeCallback(window, on_size);
    glfwSetWindowPosCallback(window, on_size);
    glfwSetWindowIconifyCallback(window, on_flag);
    glfwSetWindowMaximizeCallback(window, on_flag);
    glfwSetWindowCloseCallback(window, [](GLFWwindow* w) { ask_window_for_frame(w); });
    glfwSetWindowContentScaleCallback(window, on_scale);

    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    input.queue().seed_pointer(glfwGetWindowAttrib(window, GLFW_HOVERED) == GLFW_TRUE, x, y);
}

// The cast holds as long as nothing else stores another type in the user pointer, which GLFW
// leaves null until it is set.
WindowInput* installed_window_input(GLFWwindow* window) {
    return window != nullptr ? static_cast<WindowInput*>(glfwGetWindowUserPointer(window))
                             : nullptr;
}

}  // namespace morvel::ui
