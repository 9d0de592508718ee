// ServiceAddress: the base address of the collaboration service, as entered and as parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvel {

struct ServiceAddress {
    std::string text;  // the address as the requests use it
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;

    friend bool operator==(const ServiceAddress&, const ServiceAddress&) = default;
};

}  // namespace morvel
