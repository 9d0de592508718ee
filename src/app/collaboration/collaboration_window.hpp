// The collaboration windows that show a refusal line (ui/collaboration/refusal_line.hpp): the
// window an action was taken in, noted when it is recorded and carried with requests that
// are answered in a later frame.
#pragma once

#include <cstdint>

namespace morvel {

enum class CollaborationWindow : std::uint8_t {
    None = 0,
    ProjectsBrowser,
    RecordingDetails,
    AccountTeam,
    MembersAccess,
    RemoteRecording,
    ShareLiveLogs,
    LiveInvitation,
    ShareCapture,
    UploadQueue,
    ResumeUpload,
    RecordingCollaboration,
    DownloadReview,
    WholeRecordingSearch,
    NavigationRail,  // the left rail's "Members & access"
    Login,           // the login window
};

}  // namespace morvel
