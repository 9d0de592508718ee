/*
 * Gives a presence error its numeric tag and its user text, leaving both to the service error when
 * the variant holds one.
 */
#include "app/collaboration/presence_error.hpp"

namespace morvel {

std::uint16_t PresenceError::tag() const {
    if (const auto* service_error = std::get_if<ServiceError>(&value))
        return service_error->tag();
    // The enumeration's values are the tags themselves, so PresenterChanged gives 18 without a
    // table. Renumbering a kind changes its tag.
    return static_cast<std::uint16_t>(std::get<Own>(value).kind);
}

std::string format_presence_error(const PresenceError& error) {
    if (const auto* service_error = std::get_if<ServiceError>(&error.value)) {
        return format_service_error(*service_error);
    }
    // The variant has two alternatives and the service error was ruled out above, so this get
    // cannot throw.
    const auto& own = std::get<PresenceError::Own>(error.value);
    using Kind = PresenceError::Kind;
    switch (own.kind) {
        case Kind::PresentPermissionMissing:
            return "Present permission and View are required to present this recording.";
        case Kind::LeaseEnded:
            return "The collaboration lease ended. Join explicitly to reconnect.";
        case Kind::PresenterChanged:
            return "The presenter changed or ended. Follow stopped.";
        case Kind::PresentationExpired:
            return "The presentation expired. Present or follow again explicitly.";
        case Kind::AnotherPresentationActive:
            return "Another presentation is active. Wait for it to end before explicitly "
                   "presenting.";
        case Kind::Message:
            return own.text;
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers can warn
    // when a new kind has no sentence.
    return {};
}

}  // namespace morvel
