// CollaborationReadState: the application's state of the collaboration reads: the service and
// account they use, what the operator selected and opened, and the loaded lists. Only the GUI
// thread reads and changes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/service_address.hpp"
#include "app/wire/project.hpp"
#include "app/wire/recording.hpp"
#include "support/cancel_flag.hpp"

namespace morvel {

// The remote recording view that is open: its id and the recording it shows.
struct OpenRemoteView {
    std::uint64_t view_id = 0;
    Recording recording;
};

struct CollaborationReadState {
    std::optional<ServiceAddress> service_address;
    SharedAccessToken access_token;  // none while signed out; holds the requests' client
    SharedCancelFlag cancel = make_cancel_flag();
    // Advanced whenever the reads are reset or the service address changes.
    std::uint64_t request_generation = 0;
    std::optional<Project> selected_project;
    std::optional<OpenRemoteView> open_remote_view;
    // The view to which the reads of a remote view being opened are addressed.
    std::optional<std::uint64_t> addressed_remote_view;
    std::vector<Project> projects;      // of the last projects page
    std::vector<Recording> recordings;  // of the selected project
};

}  // namespace morvel
