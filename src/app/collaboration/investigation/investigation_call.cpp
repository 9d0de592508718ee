/*
 * Turns a scope into a service call in two steps, address validation and then call preparation.
 * Errors of both steps go through the same mapping, so a cancel reaches the workers in a single
 * form.
 */
#include "app/collaboration/investigation/investigation_call.hpp"

namespace morvel {

InvestigationError investigation_service_error(const ServiceError& error) {
    if (error.kind == ServiceError::Kind::Cancelled)
        return InvestigationError::of(InvestigationError::Kind::Cancelled);
    return InvestigationError::service(error);
}

Result<ServiceCall, InvestigationError> prepare_investigation_call(
    const InvestigationScope& scope, SharedCancelFlag cancel, const platform::OsSeam& os,
    const ServiceClientWaits& waits) {
    auto address = validate_service_origin(scope.view.service_address);
    if (!address)
        return err(investigation_service_error(address.error()));
    // The validated address and the cancel handle move into the call; the scope is const and keeps
    // its token for later calls.
    auto call = prepare_service_call(std::move(address).value(), scope.view.access_token,
                                     std::move(cancel), os, waits);
    if (!call)
        return err(investigation_service_error(call.error()));
    return std::move(call).value();
}

}  // namespace morvel
