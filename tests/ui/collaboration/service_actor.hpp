// Acting on the collaboration test service from a test, outside the program under test: a
// principal that calls the v1 API with a static token of its own (`ServiceActor`), and the
// seeding of what the screens show (`ServiceSeed`), through the v1 API as a principal where
// the API can make it, through the control endpoint only for the rest.
//
//   ServiceSeed seed = window.seed();                  // acts as the window's principal
//   const std::string org = seed.organization("Lab");  // the operator manages it
//   const std::string bench = seed.project(org, "Bench");
//   seed.recording(bench, "Overnight", "boot\nready\n", RecordingEnd::Clean);
//   seed.member(org, window.teammate());               // invited and accepted
//   window.seed().as(window.teammate()).invitation(org2, "alice@example.test");
//   seed.deployment_mode("trial");                     // control: what the API cannot make
//
// The requests are made with libcurl and JSON texts written here, never with the client's own
// transport or wire code, so a screen test does not lean on what it checks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "collaboration/service_fixture.hpp"

namespace morvel::testing {

// A principal calling the service's v1 API with its static token.
class ServiceActor {
  public:
    ServiceActor(const CollaborationService& service, ServicePrincipal principal,
                 std::string token)
        : service_(&service), principal_(std::move(principal)), token_(std::move(token)) {}

    const ServicePrincipal& principal() const { return principal_; }
    const std::string& subject() const { return principal_.subject; }
    // The address the service gives it, "<subject>@example.test" unless seeded otherwise.
    std::string email() const { return principal_.subject + "@example.test"; }
    // Its principal id at the service (GET v1/me; asked once).
    const std::string& principal_id() const;

    // One request below /v1/ ("me/invitations"); the body is sent with its keys in the order
    // written (several routes want them in ascending or in a fixed order).
    ControlReply request(const std::string& method, const std::string& path,
                         const nlohmann::ordered_json& body = nullptr) const;
    // The same, throwing std::runtime_error unless the status is 2xx; gives the reply.
    nlohmann::json expect(const std::string& method, const std::string& path,
                          const nlohmann::ordered_json& body = nullptr) const;

    // The invitations addressed to it (first page) and accepting one: it becomes a member.
    nlohmann::json invitations() const;
    nlohmann::json accept_invitation(const std::string& invitation_id) const;
    // Live sharing: shares recording `recording_id` live with `recipient_ids` under
    // `invitation_id` (a recording not yet known is made in the one project it may publish
    // to); its pending invitations; accepting or declining one.
    nlohmann::json share_live(const std::string& recording_id, const std::string& invitation_id,
                              const std::vector<std::string>& recipient_ids) const;
    nlohmann::json live_invitations() const;
    nlohmann::json answer_live_invitation(const std::string& invitation_id, bool accept) const;
    // Uploads `bytes` after what the open recording holds, in chunks of `chunk_size` (a batch
    // per 64 chunks); gives the receipts.
    nlohmann::json append(const std::string& recording_id, std::string_view bytes,
                          std::size_t chunk_size = 4096) const;
    // Seals the open recording with what it holds; `clean` is the end the uploader reports.
    nlohmann::json finalize(const std::string& recording_id, bool clean) const;
    // Reads a stream: the page of chunks after ordinal `after`, bytes included.
    nlohmann::json read_chunks(const std::string& recording_id, std::size_t after = 0) const;

    // Its static token, for signing an application in as this principal; never printed.
    const std::string& token() const { return token_; }

  private:
    const CollaborationService* service_;
    ServicePrincipal principal_;
    std::string token_;
    mutable std::string principal_id_;
};

// How a seeded recording ends: still open, sealed as a clean end, or sealed after an
// interruption.
enum class RecordingEnd { Open, Clean, Interrupted };

// Seeding as one principal (`as` gives the same seeding as another).
class ServiceSeed {
  public:
    ServiceSeed(const CollaborationService& service, const ServiceActor& actor)
        : service_(&service), actor_(&actor) {}
    ServiceSeed as(const ServiceActor& actor) const { return ServiceSeed(*service_, actor); }
    const ServiceActor& actor() const { return *actor_; }

    // ---- through the v1 API, as the actor ----
    // An organization the actor manages; gives its id.
    std::string organization(const std::string& name) const;
    // A project of an organization the actor manages; the actor may publish to it.
    std::string project(const std::string& organization_id, const std::string& name) const;
    // A recording registered, uploaded and (unless `end` is Open) finalized by the actor in a
    // project it may publish to; gives the recording as the service sends it.
    nlohmann::json recording(const std::string& project_id, const std::string& title,
                             std::string_view bytes, RecordingEnd end = RecordingEnd::Clean,
                             bool restricted = false) const;
    // An invitation into an organization the actor manages, optionally with "read" or "write"
    // access to one of its projects; gives its id.
    std::string invitation(const std::string& organization_id, const std::string& email,
                           const std::optional<std::string>& project_id = std::nullopt,
                           const std::string& access = "read") const;
    // `member` invited by the actor and accepting: an active member without the manage right.
    void member(const std::string& organization_id, const ServiceActor& member,
                const std::optional<std::string>& project_id = std::nullopt,
                const std::string& access = "read") const;

    // ---- through the control endpoint: what the API cannot make ----
    // The deployment mode the server announces ("self_hosted", "trial"), limits kept.
    void deployment_mode(const std::string& mode) const;
    // Keys of the announced limits replaced (quotas: "recording_max_bytes", ...).
    void limits(const nlohmann::json& changed) const;
    // The organization's usage reply (null: the usage route answers 404).
    void usage(const std::string& organization_id, const nlohmann::json& usage) const;
    // The live-share quota (nullopt: none) and the stream-member page size.
    void live_sharing(std::optional<int> max_live_shares, int page_size = 100) const;
    // A recording stored directly: its bytes and the flags the API does not set ("can_view",
    // "can_download", "sealed", "final_clean", "chunk_size", ...; see CollaborationService::
    // add_recording). Gives the recording.
    nlohmann::json stored_recording(const std::string& project_id, const std::string& title,
                                    std::string_view bytes,
                                    const nlohmann::json& fields = nlohmann::json::object()) const;
    // The e-mail delivery state of an invitation ("queued", "failed", any text), and whether
    // the service sends invitation e-mails at all.
    void email_delivery(const std::string& invitation_id, const std::string& state) const;
    void email_enabled(bool enabled) const;
    // A grant stored directly: {"project_id" | "recording_id", and the flags}, for `who`.
    void grant(const ServiceActor& who, nlohmann::json grant) const;
    // A member stored directly, e.g. inactive or with the manage right.
    void stored_member(const std::string& organization_id, const ServiceActor& who, bool active,
                       bool can_manage) const;
    // A fault of the service (see CollaborationService::add_fault) and clearing them all.
    void fault(const nlohmann::json& fault) const { service_->add_fault(fault); }
    void clear_faults() const { service_->clear_faults(); }

  private:
    const CollaborationService* service_;
    const ServiceActor* actor_;
};

}  // namespace morvel::testing
