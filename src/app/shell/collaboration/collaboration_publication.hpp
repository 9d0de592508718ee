// The publication seen from the whole application: starting a share from a monitor into
// AppState, ending the collaboration work of old service settings when new ones are applied,
// and whether any background worker or service request is still running.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/authentication/identity_settings.hpp"
#include "app/collaboration/publishing/sharing_start.hpp"
#include "platform/folders.hpp"
#include "support/result.hpp"

namespace morvel {

struct AppState;

// Starts the reviewed share and installs its publication. The local data folder is found in
// the environment capture start uses. A refusal changes nothing and is one sentence.
Result<void, std::string> start_sharing_from_monitor(AppState& app, const ShareRequest& request,
                                                     std::uint64_t boundary_blocks,
                                                     std::uint64_t boundary_bytes, bool live,
                                                     SharingStartContext context,
                                                     const platform::OsSeam& os = {});

// The same start with what it checks gathered from the application: the monitor's capture
// source, the loaded projects, the account binding, the upload part and the live share.
Result<void, std::string> start_sharing_from_monitor(AppState& app, const ShareRequest& request,
                                                     std::uint64_t boundary_blocks,
                                                     std::uint64_t boundary_bytes, bool live);

// Ends the collaboration work of the old settings (live sharing, the waiting share start, the
// publication, the publish and download requests, the download waiting for its folder, the
// reads and the screens' signed-in values), installs the new identity settings with their
// account-linking address, gives the screens the new connection texts and closes the remote
// view. The sign-in attempt counter goes on across the change. The steps are noted in `trace`,
// when given, in the order they ran.
void apply_service_configuration(
    AppState& app, std::optional<IdentitySettings> settings, std::string_view issuer,
    std::string_view client_id,
    const platform::EnvironmentLookup& environment = platform::read_environment_variable,
    std::vector<std::string_view>* trace = nullptr);

// A reviewed upload, or one being claimed for review, holds the uploader: no share starts.
bool upload_holds_uploader(const AppState& app);

// The uploader is held (a publication, its request or a reviewed upload) or no publish session
// is there: a share start is refused with kUploaderBusyText.
bool uploader_unavailable(const AppState& app);

// Whether a collaboration worker or service request still runs. A sealed or cancelled
// publication whose threads have all been joined is no pending work.
bool has_pending_background_work(const AppState& app);

}  // namespace morvel
