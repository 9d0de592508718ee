// ServiceOverrides: the launch-only overrides of the collaboration service address and the
// sign-in identity, read from the environment when the application object is built.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/folders.hpp"

namespace morvel {

// Looks up one environment variable: its raw bytes, or nothing when it is not defined.
using EnvironmentLookup = platform::EnvironmentLookup;

struct OverrideValue {
    enum class State : std::uint8_t {
        Absent,   // the variable is not defined
        Text,     // defined, valid UTF-8 (an empty value is valid text)
        NotText,  // defined, but its bytes are not valid UTF-8
    };
    State state = State::Absent;
    std::string text;  // only for Text

    bool present() const { return state != State::Absent; }
    friend bool operator==(const OverrideValue&, const OverrideValue&) = default;
};

inline constexpr const char* kCollaborationUrlVariable = "MORVEL_COLLABORATION_URL";
inline constexpr const char* kOidcIssuerVariable = "MORVEL_OIDC_ISSUER";
inline constexpr const char* kOidcClientIdVariable = "MORVEL_OIDC_CLIENT_ID";

struct ServiceOverrides {
    OverrideValue service_address;  // MORVEL_COLLABORATION_URL
    OverrideValue identity_issuer;  // MORVEL_OIDC_ISSUER
    OverrideValue client_id;        // MORVEL_OIDC_CLIENT_ID

    // True when any of the three variables is defined, whatever its value.
    bool any_present() const {
        return service_address.present() || identity_issuer.present() || client_id.present();
    }
};

inline constexpr const char* kInvalidOverridesText =
    "This installation has invalid browser sign-in settings.";

// Reads the three variables in the order above. No effects, never fails.
ServiceOverrides read_service_overrides(const EnvironmentLookup& environment);

}  // namespace morvel
