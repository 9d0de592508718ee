/*
 * Turns an investigation failure into a numeric tag and a sentence for the user. Both functions
 * look for a service error first and delegate to it, and otherwise read the investigation's own
 * kind, so std::get cannot throw unless the variant is valueless.
 */
#include "app/collaboration/investigation_error.hpp"

namespace morvel {

std::uint16_t InvestigationError::tag() const {
    if (const auto* service_error = std::get_if<ServiceError>(&value))
        return service_error->tag();
    // The enumerator's number is the tag itself: Cancelled gives 19.
    return static_cast<std::uint16_t>(std::get<Own>(value).kind);
}

std::string format_investigation_error(const InvestigationError& error) {
    if (const auto* service_error = std::get_if<ServiceError>(&error.value)) {
        return format_service_error(*service_error);
    }
    const auto& own = std::get<InvestigationError::Own>(error.value);
    using Kind = InvestigationError::Kind;
    switch (own.kind) {
        case Kind::DownloadPermissionRequired:
            return "Export requires download permission";
        case Kind::SelectionExpired:
            return "The investigation selection expired with its account or remote view.";
        case Kind::NoMatchingRecords:
            return "No loaded records match the current filter.";
        case Kind::Cancelled:
            return "The investigation operation was cancelled.";
        case Kind::WorkerStopped:
            return "The investigation worker stopped. Retry the action.";
        case Kind::Message:
        case Kind::FileSystem:
            return own.text;
    }
    // Reached only by a kind outside the enumerators, as each one returns above.
    return {};
}

}  // namespace morvel
