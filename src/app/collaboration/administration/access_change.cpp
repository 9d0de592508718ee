/*
 * Turns a proposed set of permission flags into a JSON body and later checks the receipt for that
 * change. Both functions must be given the same mutation id and expected revision, since the
 * receipt is matched against exactly those two values.
 */
#include "app/collaboration/administration/access_change.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "app/collaboration/administration/event_page_check.hpp"

namespace morvel {

nlohmann::json access_change_body(const GrantPermissions& proposed, std::string_view mutation_id,
                                  std::uint64_t expected_revision) {
    nlohmann::json body = nlohmann::json::object();
    std::visit(
        [&](const auto& flags) {
            using Flags = std::decay_t<decltype(flags)>;
            if constexpr (std::is_same_v<Flags, OrganizationMembership>) {
                body["active"] = flags.active;
                body["can_manage"] = flags.can_manage;
            } else if constexpr (std::is_same_v<Flags, ProjectGrant>) {
                body["can_publish"] = flags.can_publish;
                body["can_view"] = flags.can_view;
                body["can_download"] = flags.can_download;
                body["can_manage"] = flags.can_manage;
            } else if constexpr (std::is_same_v<Flags, RecordingGrant>) {
                body["can_view"] = flags.can_view;
                body["can_download"] = flags.can_download;
            } else {
                // Takes whichever alternative is left. A new alternative without a can_present
                // member fails to compile here and needs a branch of its own.
                body["can_present"] = flags.can_present;
            }
        },
        proposed);
    body["mutation_id"] = std::string(mutation_id);
    body["expected_revision"] = std::to_string(expected_revision);
    return body;
}

Result<Applied, ServiceError> check_applied_receipt(Applied receipt, std::string_view mutation_id,
                                                    std::uint64_t expected_revision) {
    // With 7 expected, only 8 passes. The maximum is refused before the addition, because unsigned
    // 64-bit arithmetic would wrap to 0 and let a receipt for revision 0 through.
    if (receipt.mutation_id != mutation_id ||
        expected_revision == std::numeric_limits<std::uint64_t>::max() ||
        receipt.applied_revision != expected_revision + 1) {
        return err(kAdministrationPageError);
    }
    return receipt;
}

}  // namespace morvel
