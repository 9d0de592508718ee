/*
 * Finds the monitor an action addresses by visiting the variant, with the branch chosen at compile
 * time from the alternative's type.
 */
#include "app/session/session_action.hpp"

namespace morvel {

// session_action_kind casts the variant index to the enum, so both lists must match; this checks
// their count, not their order.
static_assert(std::variant_size_v<SessionAction> ==
                  static_cast<std::size_t>(SessionActionKind::SetAutosaveLimit) + 1,
              "one kind per alternative");

std::optional<std::uint64_t> addressed_monitor(const SessionAction& action) {
    using namespace session_action;
    return std::visit(
        [](const auto& a) -> std::optional<std::uint64_t> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, KeepOpen> || std::is_same_v<A, CloseWithoutSaving> ||
                          std::is_same_v<A, ForceExit>) {
                return a.decision.monitor_id;
            } else if constexpr (std::is_same_v<A, OpenLiveSharing> ||
                                 std::is_same_v<A, OpenLocalHistory>) {
                // Must precede the generic branch: both types have a monitor_id, which would
                // otherwise be returned.
                return std::nullopt;  // window actions
            } else if constexpr (requires { a.monitor_id; }) {
                return a.monitor_id;
            } else {
                return std::nullopt;
            }
        },
        action);
}

}  // namespace morvel
