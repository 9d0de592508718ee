// The service requests of the investigation workers (indexed search, export authorization):
// the call built from the scope, and service errors as investigation errors.
#pragma once

#include "app/collaboration/investigation/investigation_scope.hpp"
#include "app/collaboration/investigation_error.hpp"
#include "app/collaboration/service_transport.hpp"
#include "platform/os_seam.hpp"

namespace morvel {

// The service error as the worker answers it: Cancelled becomes the investigation's own
// cancel kind, every other kind is kept.
InvestigationError investigation_service_error(const ServiceError& error);

// A call to the scope's service with the scope's bearer token and `cancel`.
Result<ServiceCall, InvestigationError> prepare_investigation_call(
    const InvestigationScope& scope, SharedCancelFlag cancel, const platform::OsSeam& os,
    const ServiceClientWaits& waits);

}  // namespace morvel
