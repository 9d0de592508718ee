// The checks that a monitor's file work must pass before it starts: a save, a filtered text
// export, or an open of a file into the monitor. Each writes the monitor's notice when it
// refuses; a refusal because of work still under way lasts while that work does (the
// conditions below, which the frame reads again).
#pragma once

#include "app/session/monitors/monitor_session.hpp"

namespace morvel {

// Before a session save: a local, open, disconnected monitor with no finalization of its
// autosave and no file work under way.
bool check_session_can_save(MonitorSession& monitor);

// Before a filtered text export: a local monitor (remote records need their own download),
// open and disconnected, with no file work under way.
bool check_session_can_export_text(MonitorSession& monitor);

// Before a session open or a raw recovery into the monitor: a local, open, disconnected
// monitor with no finalization, file work or capture link, and no retained records.
bool check_session_can_open_file(MonitorSession& monitor);

// What keeps each of them back: not local, closing, connected, finalizing its autosave or with
// file work under way (and, for an open, a capture link).
bool save_held_back(const MonitorSession& monitor);
bool export_held_back(const MonitorSession& monitor);  // a local monitor's work only
bool open_held_back(const MonitorSession& monitor);

}  // namespace morvel
