/*
 * Reads the invitation enums from a reply, each by its position in the matching JsonEnumNames
 * list, which therefore has to follow the enumerators' order.
 */
#include "app/wire/invitation_values.hpp"

namespace morvel {

WireRead<std::optional<AccessLevel>> deserialize_access_level(WireReader& reader) {
    auto index = read_wire_enum_index<AccessLevel>(reader, false, true);
    if (!index) {
        return err(std::move(index).error());
    }
    // The null marker is no position in the names, so it has to be caught before the cast.
    if (index.value() == kWireVariantNull) {
        return std::optional<AccessLevel>();
    }
    return std::optional<AccessLevel>(static_cast<AccessLevel>(index.value()));
}

WireRead<EmailDelivery> deserialize_email_delivery(WireReader& reader) {
    // The catch-all index is one past the named values: Unrecognised.
    auto index = read_wire_enum_index<EmailDelivery>(reader, true, false);
    if (!index) {
        return err(std::move(index).error());
    }
    return static_cast<EmailDelivery>(index.value());
}

WireRead<InvitationStatus> deserialize_invitation_status(WireReader& reader) {
    return read_wire_enum<InvitationStatus>(reader);
}

}  // namespace morvel
