// The small value sets of the invitation records: the access a project invitation grants,
// how far its e-mail got, and the state of a live-share invitation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/wire/wire_reader.hpp"
#include "support/strict_json.hpp"

namespace morvel {

enum class AccessLevel : std::uint8_t { Read, Write };

// Every text other than the five named ones reads as Unrecognised.
enum class EmailDelivery : std::uint8_t {
    NotConfigured,
    NotSent,
    Queued,
    ProviderAccepted,
    Failed,
    Unrecognised,
};

enum class InvitationStatus : std::uint8_t { Pending, Accepted, Declined };

template <>
struct JsonEnumNames<AccessLevel> {
    static constexpr std::string_view type = "AccessLevel";
    static constexpr std::array<std::string_view, 2> names{"read", "write"};
};
template <>
struct JsonEnumNames<EmailDelivery> {
    static constexpr std::string_view type = "EmailDelivery";
    static constexpr std::array<std::string_view, 5> names{"not_configured", "not_sent", "queued",
                                                           "provider_accepted", "failed"};
};
template <>
struct JsonEnumNames<InvitationStatus> {
    static constexpr std::string_view type = "InvitationStatus";
    static constexpr std::array<std::string_view, 3> names{"pending", "accepted", "declined"};
};

// null reads as none.
WireRead<std::optional<AccessLevel>> deserialize_access_level(WireReader& reader);
// null is refused; another string is Unrecognised.
WireRead<EmailDelivery> deserialize_email_delivery(WireReader& reader);
WireRead<InvitationStatus> deserialize_invitation_status(WireReader& reader);

}  // namespace morvel
