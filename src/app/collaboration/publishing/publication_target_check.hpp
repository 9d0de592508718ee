// Whether an answer that carries a share context still belongs to the recording on screen.
// The check reads fields of the collaboration view, the monitor set, the presence session
// and the collaboration reads; they are gathered here so that it stays a pure function.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/wire/recording.hpp"

namespace morvel {

// The recording an answer was made for, as the presence session hands it out. Compared by
// identity: an equal copy is another context.
struct ShareContext {
    std::uint64_t id = 0;
    std::uint64_t generation = 0;  // the collaboration read generation it was made under
    std::string recording_id;
    Recording recording;
};
using SharedShareContext = std::shared_ptr<const ShareContext>;

inline constexpr std::uint8_t kSourceSelectionMonitor = 1;
inline constexpr std::uint8_t kReadStatusClosed = 2;

struct PublicationTargetFields {
    // The collaboration view's source selection: its kind, the monitor it names and the id
    // recorded with it.
    std::uint8_t selection_kind = 0;
    std::uint64_t selection_monitor = 0;
    std::uint64_t selection_id = 0;
    bool monitor_set_closing = false;
    // The monitors, each with whether its optional share field holds a share.
    struct Monitor {
        std::uint64_t id = 0;
        bool has_share = false;
    };
    std::vector<Monitor> monitors;
    SharedShareContext presence_context;  // the presence session's current context
    std::uint64_t read_generation = 0;
    // The collaboration reads: the opened recording, the owner reference, status and id.
    std::optional<Recording> opened_recording;
    SharedShareContext read_owner;
    std::uint8_t read_status = 0;
    std::uint64_t read_id = 0;
};

bool check_publication_target_matches(const PublicationTargetFields& state,
                                      const SharedShareContext& context);

}  // namespace morvel
