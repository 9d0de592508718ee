// PresenceError: the failure of presence, presenting and following. Tags 0 to 15 are service
// errors of the same tag; the tags from 16 extend them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "app/collaboration/service_error.hpp"

namespace morvel {

struct PresenceError {
    enum class Kind : std::uint16_t {
        PresentPermissionMissing = 16,
        LeaseEnded = 17,
        PresenterChanged = 18,  // the followed presenter changed or ended, or our own was lost
        PresentationExpired = 19,
        AnotherPresentationActive = 20,
        Message = 21,  // any other failure, with its own sentence
    };
    struct Own {
        Kind kind = Kind::Message;
        std::string text;  // Message only
        friend bool operator==(const Own&, const Own&) = default;
    };

    std::variant<ServiceError, Own> value;

    static PresenceError service(ServiceError error) { return {std::move(error)}; }
    static PresenceError of(Kind kind) { return {Own{kind, {}}}; }
    static PresenceError message(std::string text) { return {Own{Kind::Message, std::move(text)}}; }

    std::uint16_t tag() const;
    friend bool operator==(const PresenceError&, const PresenceError&) = default;
};

// The error's user text.
std::string format_presence_error(const PresenceError& error);

}  // namespace morvel
