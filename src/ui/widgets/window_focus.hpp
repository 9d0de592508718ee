// Whether the program's window holds the input focus, as the window system said at the start
// of the frame. The native runner notes it once per frame; a window without a runner (the
// tests' frame driver) counts as focused.
#pragma once

namespace morvel::ui {

void note_window_focus(bool focused);
bool window_focused();

}  // namespace morvel::ui
