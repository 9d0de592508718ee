// The window's input in the order it came. The window system's callbacks append every key,
// character, mouse button, pointer move, wheel turn and focus change to one queue, and each
// frame takes from its head what it can give the toolkit without losing or reordering any of
// it. The toolkit keeps only the state of keys and buttons from one frame to the next, so a
// press and its release that both came between two frames go to two frames, in order.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

struct GLFWwindow;
struct ImGuiIO;

namespace morvel::ui {

// One event of the window system, as its callback gave it.
struct QueuedInput {
    enum class Kind : std::uint8_t { Key, Character, Button, Pointer, PointerInside, Wheel, Focus };
    Kind kind = Kind::Key;
    int code = 0;       // the window system's key or mouse button, or the character
    bool down = false;  // pressed; the pointer inside the window; the window focused
    double x = 0.0;     // the pointer's position in window coordinates, or the wheel's turn
    double y = 0.0;

    static QueuedInput key(int key, bool down) { return {Kind::Key, key, down}; }
    static QueuedInput character(unsigned codepoint) {
        return {Kind::Character, static_cast<int>(codepoint)};
    }
    static QueuedInput button(int button, bool down) { return {Kind::Button, button, down}; }
    static QueuedInput pointer(double x, double y) { return {Kind::Pointer, 0, false, x, y}; }
    static QueuedInput pointer_inside(bool inside) { return {Kind::PointerInside, 0, inside}; }
    static QueuedInput wheel(double x, double y) { return {Kind::Wheel, 0, false, x, y}; }
    static QueuedInput focus(bool focused) { return {Kind::Focus, 0, focused}; }
};

// What the toolkit holds after the frames so far: the keys and buttons down, the pointer.
struct HandedInput {
    static constexpr int kKeys = 512;    // the toolkit's key table
    static constexpr int kButtons = 5;   // the toolkit's mouse buttons
    std::array<bool, kKeys> keys{};
    std::array<bool, kButtons> buttons{};
    bool pointer_known = false;
    bool pointer_inside = false;
    double x = 0.0;
    double y = 0.0;

    // The modifiers follow the keys held, on either side.
    bool ctrl() const;
    bool shift() const;
    bool alt() const;
    bool super() const;
    bool any_button() const;
    // The toolkit is given the pointer while it is over the window, and while a button is held
    // (the window system then reports it outside too).
    bool pointer_valid() const { return pointer_known && (pointer_inside || any_button()); }
};

// What one frame takes besides the state: the characters typed, the wheel's turn, and the
// last focus change.
struct InputShare {
    std::vector<unsigned> characters;
    double wheel_x = 0.0;
    double wheel_y = 0.0;
    std::optional<bool> focus;
    int taken = 0;  // events taken from the queue, those that changed nothing included
};

class InputQueue {
  public:
    void push(const QueuedInput& input) { queue_.push_back(input); }
    // Input waits for a frame.
    bool waiting() const { return !queue_.empty(); }
    std::size_t size() const { return queue_.size(); }

    // Takes, in order, the events that one frame can be given, and stops before the first
    // that the toolkit would lose or see out of order within that frame: a key or button whose
    // state this frame already changed; a character after a key press (a text field applies
    // the frame's characters before its keys); a modifier after a key press (the press is
    // seen with the frame's modifiers); a change of Ctrl, Alt or Super after a character (a
    // text field drops the characters of a frame in which Ctrl is held); the keyboard after a
    // button change and a button after the keyboard (the press may move the keyboard to
    // another field); a button after the pointer moved (the toolkit finds some items under
    // the pointer by the frame before, so the pointer arrives in one frame and presses in the
    // next); the pointer or the wheel after a button change, and the pointer after the wheel;
    // a focus loss after the keyboard, and the keyboard after a focus loss (the toolkit
    // releases every key as it sees the loss). A press of a key already down, a release of
    // one already up, or the pointer where it is, changes nothing and is taken. What is left
    // waits for the next frame.
    InputShare take_for_frame();

    const HandedInput& handed() const { return handed_; }
    // Where the pointer is before any event came (the window opened under it).
    void seed_pointer(bool inside, double x, double y);

  private:
    std::deque<QueuedInput> queue_;
    HandedInput handed_;
};

// Gives the toolkit the held state and the frame's share. Runs after the platform backend's
// new frame, which reads the pointer and the buttons from the window system itself, and before
// the toolkit's.
void hand_input_to_toolkit(const HandedInput& handed, const InputShare& share, ImGuiIO& io);

// The window's input: the queue its callbacks fill, and whether the window system asked for a
// frame for another reason (a resize, an expose, a close request, a held key's repeat).
class WindowInput {
  public:
    InputQueue& queue() { return queue_; }
    void ask_for_frame() { frame_asked_ = true; }
    // Input waits, or the window system asked for a frame since the last call.
    bool take_frame_asked() {
        const bool asked = frame_asked_ || queue_.waiting();
        frame_asked_ = false;
        return asked;
    }

  private:
    InputQueue queue_;
    bool frame_asked_ = false;
};

// Installs the window's callbacks, which fill `input` (it must outlive the window), in place of
// the platform backend's, and seeds the pointer. The window's user pointer holds `input`.
void install_window_input(GLFWwindow* window, WindowInput& input);
// The input installed on `window`; null when none is.
WindowInput* installed_window_input(GLFWwindow* window);

}  // namespace morvel::ui
