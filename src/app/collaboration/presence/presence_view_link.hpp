// PresenceViewLink: what ties every presence operation to one open remote view. Made once per
// opened, authorized view, never changed afterwards, and shared by reference count between the
// presence session and its workers. Two links are the same only when they are the same object.
#pragma once

#include <cstdint>
#include <memory>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/service_address.hpp"
#include "app/wire/recording.hpp"

namespace morvel {

struct PresenceViewLink {
    // The address of the collaboration reads, from which the worker builds its requests.
    ServiceAddress address;
    // The view's recording as it was opened: the source that every presence path names.
    Recording recording;
    // The read state's own holder, shared, never a copy of the token.
    SharedAccessToken token;
    // The collaboration request generation when the link was made.
    std::uint64_t generation = 0;
    std::uint64_t view_id = 0;
};

using SharedPresenceViewLink = std::shared_ptr<const PresenceViewLink>;

// Identity, not equal contents: a link made again for the same view is another link.
inline bool same_presence_view_link(const SharedPresenceViewLink& a,
                                    const SharedPresenceViewLink& b) {
    return a != nullptr && a == b;
}

}  // namespace morvel
