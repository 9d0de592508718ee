// One reviewed access change as the service takes it: the body of its PUT, and the check of
// the receipt that the service answers with.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/collaboration/administration/administration_model.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/wire/administration/administration_records.hpp"
#include "support/result.hpp"

namespace morvel {

// The flags of `proposed`, the mutation id and the expected revision (decimal text). The
// object keeps its keys in ascending byte order, so it is written in that order.
nlohmann::json access_change_body(const GrantPermissions& proposed, std::string_view mutation_id,
                                  std::uint64_t expected_revision);

// The receipt when it names the mutation id that was sent, byte for byte, and applies
// exactly the revision after the expected one (also when nothing changed); else the
// administration page error.
Result<Applied, ServiceError> check_applied_receipt(Applied receipt, std::string_view mutation_id,
                                                    std::uint64_t expected_revision);

}  // namespace morvel
