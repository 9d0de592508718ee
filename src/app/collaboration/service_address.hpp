// ServiceAddress: the base address of the collaboration service, as checked by
// validate_service_origin (service_transport.hpp): https, or http on a loopback address, with
// the path "/" and nothing else.
#pragma once

#include <string>

#include "support/url.hpp"

namespace morvel {

struct ServiceAddress {
    std::string text;  // the normalized address, as the requests use it
    Url url;

    friend bool operator==(const ServiceAddress&, const ServiceAddress&) = default;
};

}  // namespace morvel
