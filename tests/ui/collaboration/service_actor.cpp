/*
 * Turns method calls of tests into HTTP requests to the collaboration service and its failures
 * into exceptions. An actor's calls go through `request`, which adds its token, and mostly through
 * `expect`, which hands the reply to `succeeded` for the status check. `append` and `finalize`
 * first read the recording from the service, because no upload position is kept here between
 * calls. The seeding methods either call through the actor or write to the control endpoint
 * directly. Both classes hold plain pointers, so the service and the actor must outlive whatever
 * uses them.
 */
#include "ui/collaboration/service_actor.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>

#include "support/base64.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"

namespace morvel::testing {

namespace {

// The span only borrows the text, so it must be used while the text is still alive.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string sha256_hex(std::string_view bytes) {
    return encode_hex_lower(sha256(as_bytes(bytes)));
}

// Both 200 and 299 pass; anything outside that range throws. The message carries the reply body,
// so a failing test shows the service's own reason.
nlohmann::json succeeded(const ControlReply& reply, const std::string& what) {
    if (reply.status < 200 || reply.status > 299) {
        throw std::runtime_error(what + " answered " + std::to_string(reply.status) + ": " +
                                 reply.body.dump());
    }
    return reply.body;
}

}  // namespace

// ---- ServiceActor -----------------------------------------------------------------------------

const std::string& ServiceActor::principal_id() const {
    // An empty string means "not asked yet". If the request throws, the cache stays empty and the
    // next call asks again.
    if (principal_id_.empty())
        principal_id_ = expect("GET", "me").at("principal_id").get<std::string>();
    return principal_id_;
}

ControlReply ServiceActor::request(const std::string& method, const std::string& path,
                                   const nlohmann::ordered_json& body) const {
    // A null body has to become an empty string here, since dumping it would send the four letters
    // "null" as content.
    return service_->call_v1(token_, method, path, body.is_null() ? std::string() : body.dump());
}

nlohmann::json ServiceActor::expect(const std::string& method, const std::string& path,
                                    const nlohmann::ordered_json& body) const {
    // The label names the call and the caller, so a refusal reads like "GET v1/me as alice
    // answered 404: ..." followed by the body.
    return succeeded(request(method, path, body), method + " v1/" + path + " as " + subject());
}

nlohmann::json ServiceActor::invitations() const {
    return expect("GET", "me/invitations");
}

nlohmann::json ServiceActor::accept_invitation(const std::string& invitation_id) const {
    return expect("POST", "me/invitations/" + invitation_id + "/accept");
}

nlohmann::json ServiceActor::share_live(const std::string& recording_id,
                                        const std::string& invitation_id,
                                        const std::vector<std::string>& recipient_ids) const {
    // The double braces make an object with one key, whose value is a JSON array of the ids, even
    // when there is just one recipient.
    return expect("PUT", "recordings/" + recording_id + "/live-invitations/" + invitation_id,
                  {{"recipient_ids", recipient_ids}});
}

nlohmann::json ServiceActor::live_invitations() const {
    return expect("GET", "me/live-invitations");
}

nlohmann::json ServiceActor::answer_live_invitation(const std::string& invitation_id,
                                                    bool accept) const {
    return expect("POST",
                  "me/live-invitations/" + invitation_id + (accept ? "/accept" : "/decline"));
}

nlohmann::json ServiceActor::append(const std::string& recording_id, std::string_view bytes,
                                    std::size_t chunk_size) const {
    // A size of 0 would cut empty pieces, `at` would never advance and the loop below would not
    // end.
    if (chunk_size < 1 || chunk_size > 4096)
        throw std::invalid_argument("a chunk holds 1 to 4096 bytes");
    // The service sends these counters as decimal strings. The committed ordinal is the last one
    // used, hence the + 1, while the other two already name the next free value. With "3", "4" and
    // "300" the first new chunk gets ordinal 4, sequence 4 and offset 300.
    const nlohmann::json recording = expect("GET", "recordings/" + recording_id);
    std::uint64_t ordinal = std::stoull(recording.at("committed_ordinal").get<std::string>()) + 1;
    std::uint64_t sequence = std::stoull(recording.at("next_sequence").get<std::string>());
    std::uint64_t offset = std::stoull(recording.at("next_offset").get<std::string>());
    nlohmann::json receipts = nlohmann::json::array();
    std::size_t at = 0;
    // Empty `bytes` skips the loop: nothing is posted and the receipts come back as an empty
    // array.
    while (at < bytes.size()) {
        // Only the first ordinal of a batch is sent. For example, 300000 bytes at 4096 make 74
        // chunks, sent as batches of 64 and 10; if the first batch starts at ordinal 1, the second
        // starts at 65.
        nlohmann::ordered_json batch = {{"first_ordinal", std::to_string(ordinal)},
                                        {"chunks", nlohmann::ordered_json::array()}};
        for (int n = 0; n < 64 && at < bytes.size(); ++n) {
            // `substr` stops at the end of the text, so the last piece may be shorter (992 bytes
            // in the 300000 example). That is why the positions below advance by the piece's size
            // and not by `chunk_size`.
            const std::string_view piece = bytes.substr(at, chunk_size);
            // Bytes travel as an array of numbers from 0 to 255; going through `uint8_t` keeps a
            // char such as 0xFF from becoming -1.
            nlohmann::ordered_json chunk = {
                {"sequence", std::to_string(sequence)},
                {"offset", std::to_string(offset)},
                {"received_unix_micros", "1700000000000000"},
                {"sha256", sha256_hex(piece)},
                {"bytes", std::vector<std::uint8_t>(piece.begin(), piece.end())}};
            batch["chunks"].push_back(std::move(chunk));
            at += piece.size();
            offset += piece.size();
            ++sequence;
            ++ordinal;
        }
        // A refused batch throws out of the method. Batches accepted before it have already been
        // posted, but their receipts are lost to the caller.
        const nlohmann::json reply = expect("POST", "recordings/" + recording_id + "/batch", batch);
        for (const auto& receipt : reply.at("receipts"))
            receipts.push_back(receipt);
    }
    return receipts;
}

nlohmann::json ServiceActor::finalize(const std::string& recording_id, bool clean) const {
    // The ordinal and sequence come from this read and the bytes from the later ones, so nothing
    // may be appended to the recording while this runs.
    const nlohmann::json recording = expect("GET", "recordings/" + recording_id);
    // The digest covers every stored byte; the service keeps them, so read them back.
    std::string stored;
    std::size_t after = 0;
    // Each page names the cursor for the next one, and the loop ends when the service says there
    // is no more. The flag is checked after the page's bytes are taken, so the last page counts
    // too.
    while (true) {
        const nlohmann::json page = read_chunks(recording_id, after);
        for (const auto& chunk : page.at("bytes"))
            for (const auto& byte : chunk)
                stored += static_cast<char>(byte.get<int>());
        after = std::stoull(page.at("next_after").get<std::string>());
        if (!page.at("has_more").get<bool>())
            break;
    }
    const std::uint64_t next_sequence =
        std::stoull(recording.at("next_sequence").get<std::string>());
    // The service reports the next sequence, but the seal names the last one used: "75" becomes
    // "74". Size and digest both come from the bytes read back, so they agree with each other.
    return expect("POST", "recordings/" + recording_id + "/finalize",
                  {{"last_ordinal", recording.at("committed_ordinal").get<std::string>()},
                   {"last_sequence", std::to_string(next_sequence - 1)},
                   {"total_bytes", std::to_string(stored.size())},
                   {"sha256", sha256_hex(stored)},
                   {"clean", clean}});
}

nlohmann::json ServiceActor::read_chunks(const std::string& recording_id, std::size_t after) const {
    return expect("GET", "recordings/" + recording_id + "/chunks?after=" + std::to_string(after) +
                             "&include_bytes=true");
}

// ---- ServiceSeed ------------------------------------------------------------------------------

std::string ServiceSeed::organization(const std::string& name) const {
    // The caller picks the random id, but the id returned is the one in the service's reply.
    return actor_->expect("POST", "organizations", {{"id", random_hex(16)}, {"name", name}})
        .at("id")
        .get<std::string>();
}

std::string ServiceSeed::project(const std::string& organization_id,
                                 const std::string& name) const {
    return actor_
        ->expect("POST", "organizations/" + organization_id + "/projects",
                 {{"id", random_hex(16)}, {"name", name}})
        .at("id")
        .get<std::string>();
}

nlohmann::json ServiceSeed::recording(const std::string& project_id, const std::string& title,
                                      std::string_view bytes, RecordingEnd end,
                                      bool restricted) const {
    // Kept in a variable because the upload, the seal and the final read all address the recording
    // by this id.
    const std::string id = random_hex(16);
    actor_->expect("POST", "projects/" + project_id + "/recordings",
                   {{"recording_id", id},
                    {"stream_id", random_hex(16)},
                    {"epoch", "1"},
                    {"first_sequence", "1"},
                    {"first_offset", "0"},
                    {"title", title},
                    {"restricted", restricted}});
    // `append` would post nothing for empty bytes, so skipping it just saves a read.
    if (!bytes.empty())
        actor_->append(id, bytes);
    // Interrupted is sealed as well, with `clean` false. Only Open falls through to a fresh read,
    // which shows the recording as it is after the upload.
    if (end != RecordingEnd::Open)
        return actor_->finalize(id, end == RecordingEnd::Clean);
    return actor_->expect("GET", "recordings/" + id);
}

std::string ServiceSeed::invitation(const std::string& organization_id, const std::string& email,
                                    const std::optional<std::string>& project_id,
                                    const std::string& access) const {
    // Without a project, `access` is not sent at all, whatever the caller passed.
    const std::string id = random_hex(16);
    // The keys go in ascending byte order, as the route wants them.
    nlohmann::ordered_json body = project_id ? nlohmann::ordered_json{{"access", access},
                                                                      {"email", email},
                                                                      {"id", id},
                                                                      {"project_id", *project_id}}
                                             : nlohmann::ordered_json{{"email", email}, {"id", id}};
    actor_->expect("POST", "organizations/" + organization_id + "/invitations", body);
    return id;
}

void ServiceSeed::member(const std::string& organization_id, const ServiceActor& member,
                         const std::optional<std::string>& project_id,
                         const std::string& access) const {
    // Two principals act here: the inner call invites as this seed's actor, then `member` accepts
    // with its own token. The invitation goes to `member.email()`.
    member.accept_invitation(invitation(organization_id, member.email(), project_id, access));
}

void ServiceSeed::deployment_mode(const std::string& mode) const {
    // The whole document is read, changed in one key and written back, so the other settings,
    // limits included, keep their values.
    nlohmann::json info = succeeded(actor_->request("GET", "server-info"), "the server info");
    info["deployment_mode"] = mode;
    succeeded(service_->control("PUT", "server-info", info), "the server info");
}

void ServiceSeed::limits(const nlohmann::json& changed) const {
    nlohmann::json info = succeeded(actor_->request("GET", "server-info"), "the server info");
    // The merge is by top-level key: {"a": 1, "b": 2} updated with {"b": 5} gives {"a": 1, "b":
    // 5}. A nested object is replaced whole.
    info["limits"].update(changed);
    succeeded(service_->control("PUT", "server-info", info), "the server info");
}

void ServiceSeed::usage(const std::string& organization_id, const nlohmann::json& usage) const {
    succeeded(service_->control("PUT", "administration/usage",
                                {{"organization_id", organization_id}, {"usage", usage}}),
              "the usage");
}

// Both settings are sent every time, so a call that gives only the quota also sets the page size
// to 100.
void ServiceSeed::live_sharing(std::optional<int> max_live_shares, int page_size) const {
    nlohmann::json body = {{"page_size", page_size}, {"max_live_shares", nullptr}};
    // This tests whether a quota was given, not its value: 0 is sent as 0, and only nullopt stays
    // null.
    if (max_live_shares)
        body["max_live_shares"] = *max_live_shares;
    succeeded(service_->control("PUT", "live-sharing", body), "the live-sharing settings");
}

nlohmann::json ServiceSeed::stored_recording(const std::string& project_id,
                                             const std::string& title, std::string_view bytes,
                                             const nlohmann::json& fields) const {
    // Project and title are set after the copy, so the arguments win over the same keys in
    // `fields`. When `fields` brings its own "chunks", the `bytes` argument is ignored.
    nlohmann::json recording = fields;
    recording["project_id"] = project_id;
    recording["title"] = title;
    if (!recording.contains("chunks"))
        recording["base64"] = encode_base64(as_bytes(bytes));  // any byte survives the JSON
    return service_->add_recording(recording);
}

void ServiceSeed::email_delivery(const std::string& invitation_id, const std::string& state) const {
    succeeded(
        service_->control("PUT", "team/invitations/" + invitation_id, {{"email_delivery", state}}),
        "the e-mail delivery state");
}

void ServiceSeed::email_enabled(bool enabled) const {
    succeeded(service_->control("PUT", "team/settings", {{"email_enabled", enabled}}),
              "the team settings");
}

void ServiceSeed::grant(const ServiceActor& who, nlohmann::json grant) const {
    // `grant` is taken by value, so these additions leave the caller's object alone. They replace
    // any issuer or subject it already held.
    grant["issuer"] = who.principal().issuer;
    grant["subject"] = who.principal().subject;
    succeeded(service_->control("POST", "administration/grants", grant), "the grant");
}

void ServiceSeed::stored_member(const std::string& organization_id, const ServiceActor& who,
                                bool active, bool can_manage) const {
    // Unlike `member`, this takes no invitation and no acceptance by `who`, whose token is not
    // used.
    succeeded(service_->control("POST", "administration/members",
                                {{"organization_id", organization_id},
                                 {"issuer", who.principal().issuer},
                                 {"subject", who.principal().subject},
                                 {"email", who.email()},
                                 {"active", active},
                                 {"can_manage", can_manage}}),
              "the member");
}

}  // namespace morvel::testing
