// A service call with the test service's static token, for the remote view's tests.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "app/collaboration/service_transport.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel::testing {

inline ServiceCall remote_call(const CollaborationService& service,
                               SharedCancelFlag cancel = make_cancel_flag()) {
    auto address = validate_service_origin(service.address());
    EXPECT_TRUE(address.ok());
    auto token = make_shared_access_token(service.static_token());
    EXPECT_TRUE(token.ok());
    auto call = prepare_service_call(address.value(), token.value(), std::move(cancel));
    EXPECT_TRUE(call.ok());
    return std::move(call).value();
}

}  // namespace morvel::testing
