// The administration commands of the collaboration screens: opening a project's or a
// recording's access, the members and access window, refreshing and paging administration,
// and the team actions of the Account & Team window. Each runs under its guards on the GUI
// thread; a refusal goes to the account message slot, a team action's to the administration
// error slot.
#pragma once

#include "app/collaboration/collaboration_command.hpp"

namespace morvel {

struct AppState;

// The three openings go through the access editor's guard while the members and access window
// is open or a change submitted from it waits for its receipt check: such a change holds them
// (the window shows it with "Retry change"); a draft with edits makes them wait for the
// "Unsaved access changes" answer (the command is parked as the editor's pending navigation);
// otherwise they drop the editor's draft before they act.
void dispatch_administration_command(AppState& app,
                                     collaboration_command::OpenProjectAdministration& command);
void dispatch_administration_command(AppState& app,
                                     collaboration_command::OpenRecordingAdministration& command);
// Opens the window with a fresh read of the organization administration; while such a read
// of the same sign-in runs already, the window opens onto it.
void dispatch_administration_command(AppState& app,
                                     collaboration_command::OpenMembersAndAccess& command);
// Refresh, page and team commands are dropped without a message while the members and access
// window is open or no verified principal is held.
void dispatch_administration_command(AppState& app,
                                     collaboration_command::RefreshAdministration& command);
// The next page of the scope on screen pages its own list: the members of an organization
// scope, the grants of a project or recording scope.
void dispatch_administration_command(AppState& app,
                                     collaboration_command::RequestAdministrationPage& command);
// Names and e-mail addresses are checked and sent trimmed; a creation or invitation equal to
// the last one sent carries that one's identifier again.
void dispatch_administration_command(AppState& app, collaboration_command::TeamAction& command);

}  // namespace morvel
