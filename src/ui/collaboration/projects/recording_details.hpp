// The "Recording details" dialog: a modal over the projects browser with one recording's
// completion, access scope, permissions, stream and committed range. It queues nothing.
#pragma once

#include "app/wire/recording.hpp"
#include "app/session/records/row_hit_test.hpp"

namespace morvel::ui {

// The body, one line each: the title, completion, scope, permissions, then the id, the
// stream with its epoch and the committed raw range.
void recording_access_details(const Recording& recording);

// The dialog's contents at `width` points: the heading, the body in a scroll area sized from
// the screen, and "Close", which sets `close`.
void recording_details_window(float width, const ScreenRect& screen, const Recording& recording,
                              bool& close);

}  // namespace morvel::ui
