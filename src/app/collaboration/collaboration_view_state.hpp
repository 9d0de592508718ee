// CollaborationViewState: the collaboration screens' state between frames. So far it holds
// the message slots of the sign-in form and the account area (filled through the setters in
// app/authentication/account_messages.hpp).
#pragma once

#include <optional>
#include <string>

namespace morvel {

struct CollaborationViewState {
    // Refusals of a sign-in start and the start-up notice about invalid identity settings.
    std::optional<std::string> sign_in_notice;
    // The message shown on the sign-in form.
    std::optional<std::string> sign_in_error;
    // The message shown in the account area.
    std::optional<std::string> account_message;
    // Set by the connection screens (which clear sign_in_error at the same moment): the next
    // message goes to the sign-in form, then the flag is cleared.
    bool awaiting_sign_in_outcome = false;
};

}  // namespace morvel
