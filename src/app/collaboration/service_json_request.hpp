// Requests whose body is a record encoded with its JSON conversion. Apart from the transport
// so that only the sources that send such a body parse the JSON library.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/collaboration/service_transport.hpp"

namespace morvel {

// The body record is encoded with its JSON conversion, compact and in UTF-8.
template <class Body, class Decode>
Result<DecodedRecord<Decode>, ServiceError> send_json_request(const ServiceCall& call,
                                                              ServiceMethod method,
                                                              const ServicePath& path,
                                                              const Body& body, Decode&& decode) {
    if (auto checked = check_json_request(call, method); !checked) {
        return err(std::move(checked).error());
    }
    std::string encoded;
    try {
        encoded = nlohmann::json(body).dump();
    } catch (const nlohmann::json::exception&) {
        return err(ServiceError::invalid("Could not encode the service request."));
    }
    auto reply = send_encoded_json(call, method, path, std::move(encoded));
    if (!reply)
        return err(std::move(reply).error());
    return read_service_reply(call, *reply.value(), true, decode);
}

}  // namespace morvel
