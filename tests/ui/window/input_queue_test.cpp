// The window's input queue: which of the events that came between two frames each frame takes,
// so that the toolkit, which keeps only the state of keys and buttons, sees every press and
// release and every character in the order they came; and what the toolkit is given.
#include "ui/window/input_queue.hpp"

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cfloat>
#include <string>
#include <vector>

namespace morvel::ui {
namespace {

using Q = QueuedInput;

// The events each frame takes until the queue is empty, as counts.
std::vector<int> frames_of(InputQueue& queue) {
    std::vector<int> frames;
    while (queue.waiting()) {
        frames.push_back(queue.take_for_frame().taken);
        // The 0 stays at the end of the list, so a stalled queue shows up as a failed comparison
        // with the expected counts and not as an endless loop.
        if (frames.back() == 0)
            break;  // a frame that takes nothing would never empty the queue
    }
    return frames;
}

// A row's events are all pushed before the first frame is taken, so the counts show only how the
// queue splits them. The counts of a row add up to its number of events: an event that changes
// nothing, such as a second press of a key already down, still counts as taken.
TEST(InputQueue, EachFrameTakesTheEventsItCanSeeInOrder) {
    const int kEnter = GLFW_KEY_ENTER;
    const int kBack = GLFW_KEY_BACKSPACE;
    const int kCtrl = GLFW_KEY_LEFT_CONTROL;
    struct Case {
        const char* name;
        std::vector<QueuedInput> events;
        std::vector<int> frames;
    };
    // Read the counts as cuts in the event list. In "Ctrl+A right after a typed character", {1, 2,
    // 2, 2} means: 3 goes down; '3' arrives and 3 goes up; Ctrl and A go down; A and Ctrl go up. A
    // new rule of the queue needs a row here with its cuts worked out the same way.
    const Case cases[] = {
        {"a press and its release: two frames",
         {Q::key(kEnter, true), Q::key(kEnter, false)},
         {1, 1}},
        {"characters, then Enter pressed with them: the field takes them before the key",
         {Q::character('A'), Q::character('T'), Q::key(kEnter, true), Q::key(kEnter, false)},
         {3, 1}},
        {"a character after a key press waits for the next frame",
         {Q::key(GLFW_KEY_A, true), Q::character('a'), Q::key(GLFW_KEY_A, false)},
         {1, 2}},
        {"BackSpace twice: every press in a frame of its own",
         {Q::key(kBack, true), Q::key(kBack, false), Q::key(kBack, true), Q::key(kBack, false)},
         {1, 1, 1, 1}},
        {"characters after BackSpace keep their place after it",
         {Q::character('x'), Q::key(kBack, true), Q::key(kBack, false), Q::character('y')},
         {2, 2}},
        {"Ctrl+A: A goes down with Ctrl held, and both go up in the next frame",
         {Q::key(kCtrl, true), Q::key(GLFW_KEY_A, true), Q::key(GLFW_KEY_A, false),
          Q::key(kCtrl, false)},
         {2, 2}},
        {"a modifier after a key press waits: the press is seen with the modifiers before it",
         {Q::key(GLFW_KEY_X, true), Q::key(kCtrl, true)},
         {1, 1}},
        {"Ctrl+A right after a typed character: Ctrl waits, the field keeps the character",
         {Q::key(GLFW_KEY_3, true), Q::character('3'), Q::key(GLFW_KEY_3, false),
          Q::key(kCtrl, true), Q::key(GLFW_KEY_A, true), Q::key(GLFW_KEY_A, false),
          Q::key(kCtrl, false)},
         {1, 2, 2, 2}},
        {"Alt after a character waits, and so does its release after the next character",
         {Q::character('a'), Q::key(GLFW_KEY_LEFT_ALT, true), Q::character('b'),
          Q::key(GLFW_KEY_LEFT_ALT, false)},
         {1, 1, 1, 1}},
        {"Shift after a character goes with it; Super waits",
         {Q::character('a'), Q::key(GLFW_KEY_LEFT_SHIFT, true), Q::key(GLFW_KEY_RIGHT_SUPER, true)},
         {2, 1}},
        {"a click where the pointer just came: it arrives, presses, releases",
         {Q::pointer_inside(true), Q::pointer(10, 10), Q::button(0, true), Q::button(0, false)},
         {2, 1, 1}},
        {"a click where the pointer is: the press at once",
         {Q::button(0, true), Q::button(0, false)},
         {1, 1}},
        {"the pointer after a press waits: the press happened where the pointer was",
         {Q::button(0, true), Q::pointer(20, 20), Q::button(0, false)},
         {1, 1, 1}},
        {"pointer moves go together: the frame sees the last",
         {Q::pointer(1, 1), Q::pointer(2, 2), Q::pointer(3, 3)},
         {3}},
        {"the keyboard after a click waits: the click may move it to another field",
         {Q::button(0, true), Q::character('a')},
         {1, 1}},
        {"a click after typing waits for the typing's frame",
         {Q::character('a'), Q::button(0, true)},
         {1, 1}},
        {"the wheel turns where the pointer was: a move after it waits",
         {Q::pointer(5, 5), Q::wheel(0, 1), Q::pointer(9, 9), Q::wheel(0, 1)},
         {2, 2}},
        {"a focus loss after keys waits, keys after it wait; releases after it change nothing",
         {Q::key(GLFW_KEY_A, true), Q::focus(false), Q::key(GLFW_KEY_A, false),
          Q::character('b')},
         {1, 2, 1}},
        {"a press of a key already down and an unknown key change nothing",
         {Q::key(GLFW_KEY_A, true), Q::key(GLFW_KEY_A, true), Q::key(-1, true),
          Q::key(GLFW_KEY_A, false)},
         {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The queue remembers which keys and buttons are down, so every row needs a fresh one.
        // With a shared queue, the row that ends with Ctrl held would make the Ctrl press of the
        // next row a repeat that changes nothing.
        InputQueue queue;
        for (const QueuedInput& event : c.events)
            queue.push(event);
        EXPECT_EQ(frames_of(queue), c.frames);
    }
}

// Twelve BackSpaces after twelve characters, and then two more characters, as a fast typist or
// an auto-typing tool sends them between two frames: replayed frame by frame into a text, every
// character and every BackSpace acts, in order.
TEST(InputQueue, TwelveBackSpacesBetweenTwoFramesRemoveTwelveCharacters) {
    InputQueue queue;
    for (const char c : std::string("0123456789ab")) {
        // The same key stands for all twelve characters: the text below is built from the
        // character events alone, and the key events only put presses and releases between them.
        queue.push(Q::key(GLFW_KEY_0, true));
        // Going through unsigned char keeps the code positive on platforms where char is signed;
        // the characters used here are plain ASCII.
        queue.push(Q::character(static_cast<unsigned char>(c)));
        queue.push(Q::key(GLFW_KEY_0, false));
    }
    for (int i = 0; i < 12; ++i) {
        queue.push(Q::key(GLFW_KEY_BACKSPACE, true));
        queue.push(Q::key(GLFW_KEY_BACKSPACE, false));
    }
    queue.push(Q::character('o'));
    queue.push(Q::character('k'));
    // A text field's frame: the frame's characters first, then a BackSpace pressed in it.
    std::string text;
    // Whether BackSpace was down at the end of the frame before. The replay needs it because the
    // toolkit's view is a state, not a list of presses.
    bool back_down = false;
    while (queue.waiting()) {
        const InputShare share = queue.take_for_frame();
        // Stops the test when a frame takes nothing, since the loop would otherwise never end.
        ASSERT_GT(share.taken, 0);
        for (const unsigned c : share.characters)
            text += static_cast<char>(c);
        // Read after take_for_frame(), so that it is the state this frame's events left.
        const bool down = queue.handed().keys[GLFW_KEY_BACKSPACE];
        // Only a change from up to down removes a character. If a press and its release fell into
        // one frame, the key would look up before and after, and that BackSpace would be lost. The
        // check for empty text is needed because pop_back() on an empty string is undefined.
        if (down && !back_down && !text.empty())
            text.pop_back();
        back_down = down;
    }
    // Twelve characters less twelve BackSpaces leave nothing, then "ok" follows. One lost
    // BackSpace would leave "0ok".
    EXPECT_EQ(text, "ok");
}

// Events go through take_for_frame() and hand_input_to_toolkit(), and the fields of ImGuiIO are
// read directly; no ImGui frame is begun. The context has to exist before GetIO(), which returns
// the current context's data.
TEST(InputQueue, TheToolkitGetsTheStateTheEventsLeft) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    InputQueue queue;
    queue.push(Q::character(0x00E9));
    queue.push(Q::pointer_inside(true));
    queue.push(Q::pointer(12.5, 40));
    queue.push(Q::wheel(0.5, -2));
    queue.push(Q::key(GLFW_KEY_RIGHT_CONTROL, true));
    queue.push(Q::key(GLFW_KEY_LEFT_SHIFT, true));
    InputShare share = queue.take_for_frame();
    // The character, the two pointer events and the wheel. Ctrl waits because a character came
    // before it, and Shift waits behind Ctrl although it could have joined the character by
    // itself: a later event does not overtake an earlier one.
    EXPECT_EQ(share.taken, 4);
    hand_input_to_toolkit(queue.handed(), share, io);
    ASSERT_EQ(io.InputQueueCharacters.Size, 1);
    EXPECT_EQ(io.InputQueueCharacters[0], 0x00E9);
    EXPECT_EQ(io.MousePos.x, 12.5f);
    EXPECT_EQ(io.MousePos.y, 40.0f);
    // The wheel's first number is the sideways turn and goes to MouseWheelH; the second goes to
    // MouseWheel.
    EXPECT_EQ(io.MouseWheelH, 0.5f);
    EXPECT_EQ(io.MouseWheel, -2.0f);
    // Right Ctrl is still in the queue, so the toolkit must not see it yet.
    EXPECT_FALSE(io.KeyCtrl);
    share = queue.take_for_frame();
    EXPECT_EQ(share.taken, 2);
    hand_input_to_toolkit(queue.handed(), share, io);
    EXPECT_TRUE(io.KeysDown[GLFW_KEY_RIGHT_CONTROL]);
    // The modifier flags are set beside the key's own entry in KeysDown: right Ctrl sets KeyCtrl
    // and left Shift sets KeyShift.
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_TRUE(io.KeyShift);
    EXPECT_FALSE(io.KeyAlt);
    EXPECT_FALSE(io.KeySuper);

    // A button held keeps the pointer after it left the window; without one it is gone.
    queue.push(Q::button(1, true));
    // This share is not handed over. The press still reaches the toolkit below, because handed()
    // keeps the state across frames.
    share = queue.take_for_frame();
    queue.push(Q::pointer_inside(false));
    share = queue.take_for_frame();
    hand_input_to_toolkit(queue.handed(), share, io);
    EXPECT_TRUE(io.MouseDown[1]);
    EXPECT_EQ(io.MousePos.x, 12.5f);
    queue.push(Q::button(1, false));
    share = queue.take_for_frame();
    hand_input_to_toolkit(queue.handed(), share, io);
    EXPECT_FALSE(io.MouseDown[1]);
    // -FLT_MAX is how Dear ImGui marks that there is no mouse position. The pointer had left
    // earlier, but the position goes only with the release of the last held button.
    EXPECT_EQ(io.MousePos.x, -FLT_MAX);
    ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace morvel::ui
