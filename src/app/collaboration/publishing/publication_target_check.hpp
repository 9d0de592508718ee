// Whether an answer that carries a share context still belongs to the recording on screen.
// The check reads fields of the collaboration view, the monitor set, the presence session
// and the collaboration reads; they are gathered here so that it stays a pure function.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/collaboration/presence/presence_view_link.hpp"
#include "app/wire/recording.hpp"

namespace morvel {

// The recording an answer was made for: the view link that the presence session hands out
// with every operation (its view id, request generation and recording). Compared by identity:
// an equal copy is another context.
using ShareContext = PresenceViewLink;
using SharedShareContext = std::shared_ptr<const ShareContext>;

inline constexpr std::uint8_t kSourceSelectionMonitor = 1;
inline constexpr std::uint8_t kReadStatusOpen = 1;
inline constexpr std::uint8_t kReadStatusClosed = 2;

struct PublicationTargetFields {
    // The collaboration view's source selection: its kind, the monitor it names and the id
    // recorded with it (the remote view tab: its monitor and its view id).
    std::uint8_t selection_kind = 0;
    std::uint64_t selection_monitor = 0;
    std::uint64_t selection_id = 0;
    bool monitor_set_closing = false;
    // The monitors, each with whether a session-file operation is pending on it.
    struct Monitor {
        std::uint64_t id = 0;
        bool file_work = false;
    };
    std::vector<Monitor> monitors;
    SharedShareContext presence_context;  // the presence session's current context
    std::uint64_t read_generation = 0;
    // The collaboration reads: the opened recording, the owner reference (the context made
    // from the reads' own address and token holder), status and the open view's id.
    std::optional<Recording> opened_recording;
    SharedShareContext read_owner;
    std::uint8_t read_status = 0;
    std::uint64_t read_id = 0;
};

bool check_publication_target_matches(const PublicationTargetFields& state,
                                      const SharedShareContext& context);

}  // namespace morvel
