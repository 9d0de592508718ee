/*
 * Gathers what the account screens read from the application state into a single value, built
 * afresh on each call. A fact whose source is missing stays empty, so an unknown server kind
 * remains distinct from a trial server.
 */
#include "ui/collaboration/account_facts.hpp"

namespace morvel::ui {

ConnectionFacts connection_facts(const AppState& app) {
    const CollaborationReadState& reads = app.collaboration_reads;
    ConnectionFacts facts;
    facts.account.session_present = reads.sign_in_credential != nullptr;
    // A verified principal wins over an error. With no session either, no error is copied, so an
    // old one cannot appear beside "Not signed in".
    if (reads.principal) {
        facts.account.principal = VerifiedPrincipal{
            reads.principal->principal_id, reads.principal->issuer, reads.principal->subject};
    } else if (facts.account.session_present) {
        // The account is read with the first projects page: its failure is the last error.
        facts.account.principal_error = reads.last_error;
    }
    // Without identity settings the status stays empty and Google is not offered, even if a broker
    // issuer is set.
    if (const auto& settings = app.identity.settings) {
        facts.sign_in_status = app.identity.status;
        facts.sign_in_attempt = app.identity.attempt_counter;
        facts.identity =
            IdentityCopy{settings->issuer, settings->client_id, settings->account_linking_address};
        facts.google_offered = app.google_broker_issuer.has_value();
    }
    if (reads.service_address)
        facts.service_address = reads.service_address->text;
    if (reads.server_info)
        facts.organization_server =
            reads.server_info->deployment_mode == DeploymentMode::SelfHosted;
    facts.reads_busy = collaboration_read_pending(reads);
    facts.managed_environment = app.environment_overrides_active;
    return facts;
}

}  // namespace morvel::ui
