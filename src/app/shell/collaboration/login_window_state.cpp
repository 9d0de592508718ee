/*
 * Turns a change of the server connection into a preferences save, or holds it while a preferences
 * worker runs. A held change is stored only when flush_queued_connection_save is called after the
 * worker has gone. Both paths end in start_save, which reads the stored preferences without
 * testing for them, so each caller checks `settled` first.
 */
#include "app/shell/collaboration/login_window_state.hpp"

#include <utility>

namespace morvel {

namespace {

// A field that is not given keeps the waiting value: a queued service URL followed by a change
// with only a client id leaves both to be saved.
void merge(std::optional<std::string>& into, const std::optional<std::string>& from) {
    if (from)
        into = from;
}

// Saves the change, unless the saved connection holds it already. True when a save started.
Result<bool, std::string> start_save(PreferencesStoreState& store,
                                     const ServerConnectionChange& change) {
    // The draft starts from all stored preferences, so the save keeps the settings outside the
    // server connection.
    Preferences draft = store.stored->preferences;
    draft.server_connection = with_connection_change(draft.server_connection, change);
    if (draft.server_connection == store.stored->preferences.server_connection)
        return false;
    if (auto started = save_preferences(store, std::move(draft)); !started)
        return err(std::move(started.error()));
    return true;
}

}  // namespace

void fill_login_form(LoginForm& form, const ServerConnectionPreferences& saved) {
    form.service_url = saved.self_hosted_service_url;
    form.issuer = saved.self_hosted_oidc_issuer;
    form.client_id = saved.self_hosted_oidc_client_id;
    form.self_hosted = saved.mode == DeploymentMode::SelfHosted;
}

ServerConnectionPreferences with_connection_change(ServerConnectionPreferences saved,
                                                   const ServerConnectionChange& change) {
    saved.mode = DeploymentMode::SelfHosted;
    if (change.service_url)
        saved.self_hosted_service_url = *change.service_url;
    if (change.issuer)
        saved.self_hosted_oidc_issuer = *change.issuer;
    if (change.client_id)
        saved.self_hosted_oidc_client_id = *change.client_id;
    return saved;
}

Result<ConnectionSaveOutcome, std::string> save_server_connection(
    PreferencesStoreState& store, LoginWindowState& login, const ServerConnectionChange& change) {
    // The worker is tested before `settled`, so a change made while it runs is queued and not
    // dropped.
    if (store.worker) {
        // value_or copies the waiting change, or makes an empty one, before emplace replaces it,
        // so earlier fields survive the merge.
        ServerConnectionChange& queued = login.queued_connection_save.emplace(
            login.queued_connection_save.value_or(ServerConnectionChange{}));
        merge(queued.service_url, change.service_url);
        merge(queued.issuer, change.issuer);
        merge(queued.client_id, change.client_id);
        return ConnectionSaveOutcome::Queued;
    }
    if (!store.settled)
        return ConnectionSaveOutcome::NotSaved;
    auto started = start_save(store, change);
    if (!started)
        return err(std::move(started.error()));
    return started.value() ? ConnectionSaveOutcome::Started : ConnectionSaveOutcome::AlreadySaved;
}

void flush_queued_connection_save(PreferencesStoreState& store, LoginWindowState& login) {
    if (!login.queued_connection_save || store.worker)
        return;
    // Moving out leaves the optional engaged, hence the reset. It comes before the save, so a
    // refused change is not tried again on the next call.
    const ServerConnectionChange change = std::move(*login.queued_connection_save);
    login.queued_connection_save.reset();
    if (!store.settled) {
        login.form.failure = kServerNotSavedText;
        return;
    }
    if (auto started = start_save(store, change); !started)
        login.form.failure = std::move(started.error());
}

}  // namespace morvel
