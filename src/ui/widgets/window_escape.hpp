// Escape and keyboard focus around a secondary window: the widget that had keyboard focus
// when the window opened gets it back when the window closes itself.
#pragma once

namespace morvel::ui {

// A secondary window that shows while some state holds, and closes itself by its title-bar
// button, its "Close" or Escape, giving keyboard focus back to the widget that had it when the
// window opened. The noted widget is kept in the toolkit's memory of the window that draws
// it, under the secondary window's `name` (as given to Begin).
// Call before its Begin in every frame it shows: in the first one (it did not show in the
// frame before) the widget with keyboard focus is noted.
void note_opening_focus(const char* name);
// Escape closes the current window: it or a window inside it has keyboard focus and no popup
// is open. Call between its Begin and End.
bool escape_closes_current_window();
// The window closed itself: keyboard focus goes back to the widget noted when it opened. Call
// after its End.
void return_opening_focus(const char* name);

}  // namespace morvel::ui
