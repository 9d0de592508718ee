/*
 * Refreshes the view's copies of the sign-in status and identity settings, comparing first so that
 * an unchanged value is not written again.
 */
#include "app/authentication/sign_in_mirror.hpp"

namespace morvel {

bool same_sign_in_status(const SignInStatus& a, const SignInStatus& b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
        case SignInStatus::Kind::Failed:
            return a.failure == b.failure;
        case SignInStatus::Kind::SignedIn:
            return a.identity == b.identity;
        // The remaining kinds compare by kind alone; a new kind with details of its own needs its
        // case here, or changes in them are not mirrored.
        default:
            return true;
    }
}

void mirror_sign_in_status(std::optional<SignInStatus>& copy, const SignInStatus* status) {
    if (!status) {
        copy.reset();
        return;
    }
    if (copy && same_sign_in_status(*copy, *status))
        return;
    copy = *status;
}

void store_connection_settings_if_changed(CollaborationViewState& view,
                                          const IdentitySettings* settings) {
    std::optional<IdentityCopy> wanted;
    if (settings)
        wanted = IdentityCopy{settings->issuer, settings->client_id,
                              settings->account_linking_address};
    // An empty optional differs from a filled one, so removed settings also clear the copy.
    if (view.identity_copy != wanted)
        view.identity_copy = std::move(wanted);
}

}  // namespace morvel
