// How open popups (menus, drop-downs, context menus) give way to the keyboard and the mouse,
// the same for every popup of the main window: Escape closes the innermost one, and a click
// outside closes them before the frame's windows are drawn, so that the click reaches the
// control it was aimed at instead of only closing the popup.
#pragma once

namespace morvel::ui {

// Called once per frame before anything is drawn. Escape closes the innermost popup unless it
// is a modal dialog, and goes no further. A click outside the open popups closes those above
// the topmost modal dialog or the popup the click lands in.
void settle_popups_before_drawing();

// Called each frame in which the popup `id` is drawn by a widget that answers Escape and clicks
// for it itself: the popup is left alone in the next frame.
void leave_popup_to_its_widget(unsigned int id);

// Called once per frame after everything is drawn: a popup that a left click closed and that
// the same click (its press or its release) opened again was clicked on its own opener, which
// closes it as the toolkit does. (Drawing done after this call is settled at the next frame's
// start.)
void settle_popups_after_drawing();

}  // namespace morvel::ui
