// The publish request worker against the test service: a journal written by the journal
// writer is registered, uploaded by single PUT, by batch and by the fallback from a missing
// batch route, proven by its final hash and finalized; every mutated reply answers Failed
// with its sentence; saved uploads reconcile to each of their outcomes.
#include "app/collaboration/publishing/publish_request.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/collaboration/publish_journal.hpp"
#include "app/collaboration/publishing/final_hash_verification.hpp"
#include "app/wire/principal.hpp"
#include "collaboration/service_fixture.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using testing::CollaborationService;
using testing::WrittenJournal;
using Kind = ServiceError::Kind;
using Blocks = std::vector<RawBlock>;

// Serves the messages of failed assertions. A PublishFailed prints its formatted error; every
// other alternative prints just its position in the variant, as in "answer 2", so read that number
// against the order of the types in PublishAnswer.
std::string describe(const PublishAnswer& answer) {
    if (const auto* failed = std::get_if<PublishFailed>(&answer))
        return "Failed: " + format_service_error(failed->error);
    return "answer " + std::to_string(answer.index());
}

// Drives one publish operation at a time against a live test service and hands its answer back as
// a value. The members are destroyed in reverse order, so the request state with any worker slot
// it still holds goes first, then the journal folder, then the service. Keep `service` declared
// first: the worker talks to it, and the constructor body reads its principal, address and token.
class PublishUpload : public ::testing::Test {
  protected:
    // The options are a parameter so that a derived fixture can start the service with other
    // settings; they must be known before the body runs, since `service` is built from them here.
    explicit PublishUpload(testing::ServiceOptions options = {}) : service(std::move(options)) {
        const auto& me = service.static_principal();
        organization = service.add_organization();
        // The principal behind the static token is entered as a publisher of the project, and the
        // session below carries that same token. Changing one without the other makes the two name
        // different accounts.
        project = service.add_project(
            {{"organization_id", organization},
             {"publishers", {{{"issuer", me.issuer}, {"subject", me.subject}}}}});
        state.service_address = validate_service_origin(service.address()).value();
        state.session =
            PublishSession{make_shared_access_token(service.static_token()).value(), nullptr};
    }

    WrittenJournal journal(const std::vector<std::size_t>& sizes) {
        return testing::write_journal(folder.path(), sizes);
    }

    PublishTarget target_for(const WrittenJournal& j) const {
        return testing::publish_target_of(j, project, organization);
    }

    // Starts the operation and takes its answer the way the controller does.
    PublishAnswer run(const PublishTarget& target, PublishOperation operation) {
        // A start can be refused before any worker exists. That error is wrapped as PublishFailed,
        // so a test checks a refusal at the start and a failure on the worker in the same way,
        // with expect_failed.
        auto started = start_publish_request(state, target, std::move(operation));
        if (!started)
            return PublishFailed{started.error()};
        return wait_for_answer();
    }
    // Polls the state every millisecond, because take_publish_answer gives nothing until the
    // worker's answer is there. After 30 seconds the failure is recorded with ADD_FAILURE, as a
    // fatal assertion cannot be used in a function that returns a value, and WorkerStopped is
    // returned so that the caller still has an answer to inspect.
    PublishAnswer wait_for_answer() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto taken = take_publish_answer(state))
                return std::move(taken->answer);
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "no answer";
        return PublishFailed{ServiceError::of(Kind::WorkerStopped)};
    }

    // `first_ordinal` is the ordinal of blocks[0]. Ordinals count from 1 while the journal's
    // blocks are indexed from 0, so the block at index i goes up with i + 1. The blocks move into
    // a shared constant vector which the operation holds.
    PublishAnswer upload(const PublishTarget& target, Blocks blocks, std::uint64_t first_ordinal) {
        return run(target, UploadOperation{std::make_shared<const Blocks>(std::move(blocks)),
                                           first_ordinal});
    }

    // Registers the journal's recording and uploads its first `count` blocks in one run.
    void publish(const WrittenJournal& j, std::size_t count) {
        // The assertions here leave this helper, not the test that called it: after a failed
        // registration or upload the caller still runs its next lines, and the first failure in
        // the output is the one to read.
        const PublishTarget target = target_for(j);
        const PublishAnswer registered = run(target, RegisterOperation{});
        ASSERT_TRUE(std::holds_alternative<Registered>(registered)) << describe(registered);
        // With a count of 0 the recording is registered and left empty. The upload has to be
        // skipped then, because an upload of no blocks answers Failed with "Missing upload
        // acknowledgement."
        if (count > 0) {
            const PublishAnswer uploaded =
                upload(target, Blocks(j.blocks.begin(), j.blocks.begin() + count), 1);
            ASSERT_TRUE(std::holds_alternative<Uploaded>(uploaded)) << describe(uploaded);
        }
    }

    // The methods and paths that reached the service since the log was last cleared.
    std::vector<std::string> requests() const {
        // The log order is kept, so a test can compare the whole list. An entry's target includes
        // the query, which the reconcile tests rely on to tell a receipt page, "/chunks?", from a
        // block upload, "/chunks/3".
        std::vector<std::string> out;
        for (const auto& entry : service.request_log()) {
            out.push_back(entry["method"].get<std::string>() + " " +
                          entry["target"].get<std::string>());
        }
        return out;
    }

    // The whole error is compared, not just its kind, so a changed sentence or HTTP status fails
    // the test too. When the answer is no failure at all, the assertion ends the helper before
    // std::get could throw.
    void expect_failed(const PublishAnswer& answer, const ServiceError& error) const {
        ASSERT_TRUE(std::holds_alternative<PublishFailed>(answer)) << describe(answer);
        EXPECT_EQ(std::get<PublishFailed>(answer).error, error)
            << format_service_error(std::get<PublishFailed>(answer).error);
    }

    CollaborationService service;
    testing::TempFolder folder;
    std::string organization;
    std::string project;
    PublishRequestState state;
};

TEST_F(PublishUpload, AJournalIsRegisteredUploadedAndSealedByEveryUploadRoad) {
    // Single gives each block its own run, Batch sends all five in one run, and Fallback does the
    // same while the service has its batch route switched off.
    enum class Road { Single, Batch, Fallback };
    for (Road road : {Road::Single, Road::Batch, Road::Fallback}) {
        SCOPED_TRACE(static_cast<int>(road));
        const WrittenJournal j = journal({4096, 1, 300, 4096, 17});
        const PublishTarget target = target_for(j);
        const std::string rec = "/v1/recordings/" + target.recording;
        service.control("PUT", "upload", {{"batch", road != Road::Fallback}});
        service.clear_request_log();

        const PublishAnswer registered = run(target, RegisterOperation{});
        ASSERT_TRUE(std::holds_alternative<Registered>(registered)) << describe(registered);
        EXPECT_EQ(std::get<Registered>(registered).recording.id, target.recording);

        // The expected log grows alongside the steps and is compared once at the end, order
        // included. Single comes to 7 requests (register, five PUTs, finalize), Batch to 3, and
        // Fallback to 8: register, the refused batch, five PUTs, finalize.
        std::vector<std::string> expected = {"POST /v1/projects/" + project + "/recordings"};
        if (road == Road::Single) {
            for (std::size_t i = 0; i < j.blocks.size(); ++i) {
                const PublishAnswer uploaded = upload(target, {j.blocks[i]}, i + 1);
                ASSERT_TRUE(std::holds_alternative<Uploaded>(uploaded)) << describe(uploaded);
                EXPECT_EQ(std::get<Uploaded>(uploaded).receipt.ordinal, i + 1);
            }
        } else {
            const PublishAnswer uploaded = upload(target, j.blocks, 1);
            ASSERT_TRUE(std::holds_alternative<Uploaded>(uploaded)) << describe(uploaded);
            // A run of several blocks answers with the receipt of its last block. The ranges of
            // data_sha256 are half open and count from 0, so (4, 5) is the digest of the fifth
            // block alone, not of the whole run.
            EXPECT_EQ(std::get<Uploaded>(uploaded).receipt.ordinal, 5u);
            EXPECT_EQ(std::get<Uploaded>(uploaded).receipt.sha256, j.data_sha256(4, 5));
            expected.push_back("POST " + rec + "/batch");
        }
        // On the fallback road these PUTs follow the batch request already added above, which
        // proves that the batch route was tried once and that every block was then sent again from
        // ordinal 1.
        if (road != Road::Batch) {
            for (int ordinal = 1; ordinal <= 5; ++ordinal)
                expected.push_back("PUT " + rec + "/chunks/" + std::to_string(ordinal));
        }

        // Hashing runs on a thread of its own and sends its result through a channel. The result
        // is received first, within 20 seconds, and then the thread is joined; the manifest to
        // finalize with is made from this proof rather than written by hand.
        auto hashing = start_final_hash_verification(j.snapshot, j.identity, {},
                                                     j.snapshot.committed_position);
        ASSERT_TRUE(hashing.ok()) << hashing.error();
        FinalHashResult proof;
        ASSERT_EQ(hashing.value().answer.recv_for(20s, proof), RecvStatus::Received);
        hashing.value().thread.join();
        ASSERT_TRUE(std::holds_alternative<FinalHashProof>(proof));
        const SavedManifest manifest = final_manifest_of(std::get<FinalHashProof>(proof));

        // The finalize request goes through the same state as the uploads, so its answer is
        // collected by the same polling. It is started directly here because
        // start_finalize_request takes the manifest, not an operation.
        ASSERT_TRUE(start_finalize_request(state, target, manifest).ok());
        const PublishAnswer finalized = wait_for_answer();
        ASSERT_TRUE(std::holds_alternative<Finalized>(finalized)) << describe(finalized);
        const Recording& sealed = std::get<Finalized>(finalized).recording;
        EXPECT_EQ(sealed.state, "sealed");
        // The sealed digest covers the five blocks joined together, 4096 + 1 + 300 + 4096 + 17 =
        // 8510 bytes, and is computed from the journal independently of the proof that was
        // submitted.
        EXPECT_EQ(sealed.final_sha256, j.data_sha256(0, 5));
        EXPECT_EQ(sealed.final_clean, true);
        expected.push_back("POST " + rec + "/finalize");
        EXPECT_EQ(requests(), expected);
    }
}

TEST_F(PublishUpload, UploadRepliesThatDoNotAcknowledgeTheBlocksFail) {
    const ServiceError bounded =
        ServiceError::invalid("The service request exceeds its bounded size.");
    struct Case {
        const char* name;
        nlohmann::json fault;  // a core fault, or an upload fault when it has no "path"
        std::size_t blocks;    // 0: none; 1: a single PUT; more: a batch
        ServiceError error;
        std::size_t requests;  // upload requests that reached the service
    };
    const std::vector<Case> cases = {
        {"no blocks", nullptr, 0, ServiceError::invalid("Missing upload acknowledgement."), 0},
        {"batch answered 409",
         {{"kind", "reply"}, {"status", 409}, {"body", "{}"}, {"path", "*/batch"}, {"count", 1}},
         3,
         ServiceError::of(Kind::Conflict),
         1},
        {"batch one receipt short",
         {{"kind", "receipt_short"}},
         3,
         ServiceError::invalid("The service returned an incomplete batch acknowledgement."),
         1},
        {"receive time off by one",
         {{"kind", "receipt_field"}, {"field", "received_unix_micros"}},
         1,
         ServiceError::invalid(
             "The service acknowledgement did not match the submitted raw block."),
         1},
        {"batch receipt with another digest",
         {{"kind", "receipt_field"}, {"field", "sha256"}},
         2,
         ServiceError::invalid(
             "The service acknowledgement did not match the submitted raw block."),
         1},
        {"storage quota",
         {{"kind", "failure"}, {"code", "quota_exceeded"}, {"path", "*/chunks/*"}, {"count", 1}},
         1,
         ServiceError::of(Kind::StorageQuota),
         1},
        {"stored log limit",
         {{"kind", "failure"},
          {"code", "recording_quota_exceeded"},
          {"path", "*/batch"},
          {"count", 1}},
         2,
         ServiceError::of(Kind::StoredLogLimit),
         1},
        {"live share limit",
         {{"kind", "failure"},
          {"code", "live_share_quota_exceeded"},
          {"path", "*/chunks/*"},
          {"count", 1}},
         1,
         ServiceError::of(Kind::LiveShareLimit),
         1},
        {"unknown failure code",
         {{"kind", "failure"}, {"code", "other"}, {"path", "*/chunks/*"}, {"count", 1}},
         1,
         ServiceError::http_status(429),
         1},
        {"server error",
         {{"kind", "reply"}, {"status", 503}, {"path", "*/chunks/*"}, {"count", 1}},
         1,
         ServiceError::http_status(503),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case registers a recording of its own, so blocks stored by one case cannot affect
        // the next. The log is cleared after the registration, which leaves just the upload
        // requests to be counted.
        const WrittenJournal j = journal({10, 20, 30});
        publish(j, 0);
        service.clear_request_log();
        // A null fault is not an object, so the "no blocks" case arms nothing. The others split by
        // their "path" key between the service's general faults and its upload faults.
        if (c.fault.is_object()) {
            if (c.fault.contains("path"))
                service.add_fault(c.fault);
            else
                service.control("POST", "upload-faults", c.fault);
        }
        const PublishAnswer answer =
            upload(target_for(j), Blocks(j.blocks.begin(), j.blocks.begin() + c.blocks), 1);
        expect_failed(answer, c.error);
        // A count of 1 also shows that the failed upload was not repeated and that a 409 on the
        // batch route, unlike a missing route, does not lead to single PUTs.
        EXPECT_EQ(requests().size(), c.requests);
        service.clear_faults();
    }

    // A body over its bound is refused before a byte is sent: one block of 9,000 bytes of 255
    // writes more than 32,768 bytes.
    const WrittenJournal j = journal({5});
    publish(j, 0);
    service.clear_request_log();
    // Just the data is swapped; the sequence, offset and time stay those of the journal's block
    // and the ordinal is the right next one. The empty log afterwards shows that the refusal came
    // from this side and not from the service.
    RawBlock large = j.blocks[0];
    large.data.assign(9000, 255);
    expect_failed(upload(target_for(j), {large}, 1), bounded);
    EXPECT_TRUE(requests().empty());
}

TEST_F(PublishUpload, RegisterAndFinalizeRepliesAreCheckedAgainstWhatWasAsked) {
    struct Case {
        const char* name;
        nlohmann::json fault;
        bool finalize;  // the fault meets the finalize request, else the register request
        ServiceError error;
    };
    const std::vector<Case> cases = {
        {"cannot upload",
         {{"kind", "can_upload_false"}},
         false,
         ServiceError::of(Kind::AccessDenied)},
        {"changed title in the echo",
         {{"kind", "title_changed"}},
         false,
         ServiceError::invalid(
             "The service acknowledged a different recording or sharing boundary.")},
        {"register answered 500",
         {{"kind", "reply"}, {"status", 500}, {"path", "*/recordings"}, {"count", 1}},
         false,
         ServiceError::http_status(500)},
        // A sealed recording without final_clean breaks the metadata rules, checked first.
        {"final_clean left out",
         {{"kind", "final_clean_absent"}},
         true,
         ServiceError::invalid("The service returned unsupported recording metadata.")},
        {"final_clean differs",
         {{"kind", "final_clean_flipped"}},
         true,
         ServiceError::invalid(
             "The finalized recording does not match the submitted raw manifest.")},
        {"finalize answered 409",
         {{"kind", "reply"}, {"status", 409}, {"path", "*/finalize"}, {"count", 1}},
         true,
         ServiceError::of(Kind::Conflict)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WrittenJournal j = journal({8, 9});
        const PublishTarget target = target_for(j);
        // A finalize case needs a recording that already holds both blocks. The fault is armed
        // after this setup, so that it meets the request under test and not the registration or
        // the upload before it.
        if (c.finalize)
            publish(j, 2);
        if (c.fault.contains("path"))
            service.add_fault(c.fault);
        else
            service.control("POST", "upload-faults", c.fault);
        // The manifest is true to the journal: two blocks and 8 + 9 = 17 bytes, with the digest
        // over both. Any failure therefore comes from the mutated reply. Register cases build it
        // too but do not send it.
        const SavedManifest manifest{2, 2, 17, j.data_sha256(0, 2), true};
        const PublishAnswer answer = c.finalize ? run(target, FinalizeOperation{manifest})
                                                : run(target, RegisterOperation{});
        expect_failed(answer, c.error);
        // A failure is reported twice, in the answer and in the state's last error, and the two
        // must agree.
        EXPECT_EQ(state.last_error, c.error);
        service.clear_faults();
    }
}

TEST_F(PublishUpload, TheWorkerRunsNoStepWithoutACallAndItsAnswerMayGoUntaken) {
    const WrittenJournal j = journal({3});
    // A token whose client could not be built: the call is never prepared.
    SharedAccessToken broken = make_shared_access_token(service.static_token()).value();
    (void)broken->client(
        [] { return ServiceClientBuild(err(ServiceError::of(Kind::Unreachable))); });
    state.session = PublishSession{broken, nullptr};
    service.clear_request_log();
    expect_failed(run(target_for(j), RegisterOperation{}), ServiceError::of(Kind::Unreachable));
    EXPECT_TRUE(requests().empty());

    // The receiver goes while the (slow) register runs: the worker still finishes it and ends.
    state.session =
        PublishSession{make_shared_access_token(service.static_token()).value(), nullptr};
    // The register is let through but its reply is held back, for one request. This pins the
    // worker in the middle of its call, so the steps below do not depend on timing.
    service.add_fault({{"kind", "pass"}, {"hold", true}, {"count", 1}});
    ASSERT_TRUE(start_publish_request(state, target_for(j), RegisterOperation{}).ok());
    // The register waits for its reply, held at the service, on the worker's own thread.
    EXPECT_TRUE(service.wait_for_held_requests()) << "the register never reached the service";
    EXPECT_EQ(running_worker_names(), std::vector<std::string>{kPublishRequestWorkerName});
    // The order matters. The slot is moved out of the state and its receiver replaced while the
    // reply is still held, so the worker is certain to find no one listening. Only then is the
    // reply released, and the join comes last: joining before the release would wait on a request
    // that cannot end.
    PublishRequestSlot slot = std::move(*state.worker);
    state.worker.reset();
    slot.answer = Receiver<PublishAnswer>();
    service.release_held_requests();
    slot.thread.join();
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_EQ(running_worker_names().size(), 0u);

    // A stale worker's answer arrives but is dropped unread.
    const WrittenJournal k = journal({4});
    // The delay of 200 ms leaves time to move to the next generation while the register is still
    // under way, which makes its worker stale before it answers.
    service.add_fault({{"kind", "pass"}, {"delay_ms", 200}, {"count", 1}});
    ASSERT_TRUE(start_publish_request(state, target_for(k), RegisterOperation{}).ok());
    next_publish_request_generation(state);
    // The test waits on the thread itself and does not poll with take_publish_answer, so that the
    // single take below meets a finished worker. That take returns nothing, yet it must still
    // empty the worker slot and leave no error behind.
    while (!state.worker->thread.is_finished())
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(take_publish_answer(state));
    EXPECT_FALSE(state.worker);
    EXPECT_FALSE(state.last_error);
}

// ---- Reconcile -----------------------------------------------------------------------------

// A saved upload of an account signed in through the identity provider.
class PublishReconcile : public PublishUpload {
  protected:
    // The base constructor has already set up a project and a session for the static principal.
    // Both are replaced here by ones for the signed-in account, while the organization is kept.
    // The account's principal is then read from the service, since saved entries must name it
    // exactly.
    PublishReconcile() : PublishUpload(provider_tokens()) {
        const testing::SignedInPrincipal alice = service.sign_in("alice");
        project = service.add_project(
            {{"organization_id", organization},
             {"publishers", {{{"issuer", alice.issuer}, {"subject", alice.subject}}}}});
        state.session =
            PublishSession{make_shared_access_token(alice.access_token).value(), nullptr};
        auto address = validate_service_origin(service.address()).value();
        auto call = prepare_service_call(address, state.session->token, make_cancel_flag());
        principal = send_get_request(call.value(), {"v1", "me"}, {}, decode_principal).value();
    }

    // The saved entry of a publication whose first `acknowledged` blocks were acknowledged.
    CatalogEntry entry_for(const WrittenJournal& j, std::size_t acknowledged) const {
        // Builds an entry that agrees with the journal and the signed-in account; the cases then
        // spoil one part of it. With sizes 5, 6, 7 and two blocks acknowledged, the position is 2
        // blocks and 11 bytes and the receipt is that of block 2.
        CatalogEntry e;
        e.id = std::string(32, '7');
        e.revision = 1;
        e.account = {service.address(), principal.issuer, principal.subject,
                     principal.principal_id};
        e.target = {organization, project,    "Project", "Bench rig · port 3",
                    false,        j.identity, Position{}};
        e.original_source = e.source = j.path.filename().string();
        e.proof = *j.snapshot.proof;
        for (std::size_t i = 0; i < acknowledged; ++i) {
            e.acknowledged.blocks += 1;
            e.acknowledged.bytes += j.blocks[i].data.size();
        }
        // No acknowledged block means not registered. A case with a registered but empty recording
        // has to set the flag itself afterwards.
        e.registered = acknowledged > 0;
        if (acknowledged > 0) {
            // The saved receipt describes the last acknowledged block alone: ordinal n belongs to
            // index n - 1, and the digest covers the range from n - 1 to n.
            const RawBlock& b = j.blocks[acknowledged - 1];
            e.receipt = SavedReceipt{acknowledged,
                                     b.sequence,
                                     b.raw_offset,
                                     b.receive_time,
                                     static_cast<std::uint32_t>(b.data.size()),
                                     j.data_sha256(acknowledged - 1, acknowledged)};
        }
        return e;
    }

    PublishAnswer reconcile(const WrittenJournal& j, CatalogEntry entry,
                            SelectedUploadSource source) {
        // The operation's third member, the refused run, is left out, so this helper asks for the
        // whole reconciliation. The refused-run test below builds its operation itself.
        return run(
            target_for(j),
            ReconcileOperation{std::move(entry),
                               std::make_shared<const SelectedUploadSource>(std::move(source))});
    }

    // Static because its result is an argument of the base constructor, which runs before this
    // class's own members exist.
    static testing::ServiceOptions provider_tokens() {
        testing::ServiceOptions options;
        options.accept_provider_tokens = true;
        return options;
    }

    Principal principal;
};

TEST_F(PublishReconcile, ASavedUploadReconcilesToEachOutcome) {
    const auto manifest_of = [](const WrittenJournal& j) {
        return SavedManifest{j.blocks.size(), j.blocks.size(), j.snapshot.committed_position.bytes,
                             j.data_sha256(0, j.blocks.size()), true};
    };
    // `uploaded`, `register_only` and `seal` shape what the service holds, `change` alters the
    // saved entry, the source or the service, and `fault` mutates replies. Cases that expect an
    // error leave out the outcome fields, which the loop does not read for them.
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        std::size_t uploaded;  // blocks on the service; registered when not 0 or `register_only`
        bool register_only = false;
        bool seal = false;
        std::function<void(const WrittenJournal&, CatalogEntry&, SelectedUploadSource&)> change;
        nlohmann::json fault;  // an upload fault
        // The answer: an error, or the outcome's receipt ordinal (0: none), position blocks,
        // registered and sealed.
        std::optional<ServiceError> error;
        std::uint64_t receipt = 0;
        std::uint64_t blocks = 0;
        bool registered = false;
        bool sealed = false;
    };
    const auto none = [](const WrittenJournal&, CatalogEntry&, SelectedUploadSource&) {};
    const std::vector<Case> cases = {
        {"never registered",
         {5, 6},
         0,
         false,
         false,
         none,
         nullptr,
         std::nullopt,
         0,
         0,
         false,
         false},
        {"registered entry but no recording",
         {5, 6},
         0,
         false,
         false,
         [](const WrittenJournal&, CatalogEntry& e, SelectedUploadSource&) { e.registered = true; },
         nullptr,
         ServiceError::of(Kind::Unavailable)},
        {"registered, nothing stored: no page",
         {5, 6},
         0,
         true,
         false,
         none,
         nullptr,
         std::nullopt,
         0,
         0,
         true,
         false},
        {"part uploaded",
         {5, 6, 7},
         2,
         false,
         false,
         none,
         nullptr,
         std::nullopt,
         2,
         2,
         true,
         false},
        {"receipts over two pages", std::vector<std::size_t>(70, 3), 70, false, false, none,
         nullptr, std::nullopt, 70, 70, true, false},
        {"another account",
         {5},
         1,
         false,
         false,
         [](const WrittenJournal&, CatalogEntry& e, SelectedUploadSource&) {
             e.account.subject = "someone-else";
         },
         nullptr,
         ServiceError::of(Kind::AccessDenied)},
        {"source differs",
         {5},
         1,
         false,
         false,
         [](const WrittenJournal&, CatalogEntry&, SelectedUploadSource& s) {
             // The entry and the source carry the same proof until this line, so one byte of
             // difference in the file size is enough for the refusal.
             s.proof.file_bytes += 1;
         },
         nullptr,
         ServiceError::invalid("The validated source differs from the saved upload.")},
        {"rolled back",
         {5, 6},
         1,
         false,
         false,
         [](const WrittenJournal& j, CatalogEntry& e, SelectedUploadSource&) {
             // The saved position is raised to both blocks, 11 bytes, while the service holds the
             // first block alone. A service behind what it once acknowledged counts as rolled
             // back.
             e.acknowledged = j.snapshot.committed_position;
         },
         nullptr,
         ServiceError::invalid(
             "Server history rolled back or exceeds the proven local source. Upload paused.")},
        {"conflicting receipt",
         {5, 6},
         2,
         false,
         false,
         none,
         {{"kind", "receipt_field"}, {"field", "sha256"}},
         ServiceError::invalid(
             "A remote receipt conflicts with the original capture. Upload paused.")},
        // The service holds other bytes after the first block, shorter or longer than the
        // journal's second block: the same conflict as other bytes of the block's length.
        {"other shorter bytes held",
         {5, 6},
         1,
         false,
         false,
         [&](const WrittenJournal& j, CatalogEntry&, SelectedUploadSource&) {
             service.append_chunks(target_for(j).recording, {{"text", "xxxx"}});
         },
         nullptr,
         ServiceError::invalid(
             "A remote receipt conflicts with the original capture. Upload paused.")},
        {"other longer bytes held",
         {5, 6},
         1,
         false,
         false,
         [&](const WrittenJournal& j, CatalogEntry&, SelectedUploadSource&) {
             // The service now holds 5 + 9 = 14 bytes against the journal's 11. Even so the answer
             // is the conflict of receipts and not the sentence about exceeding the local source.
             service.append_chunks(target_for(j).recording, {{"text", "xxxxxxxxx"}});
         },
         nullptr,
         ServiceError::invalid(
             "A remote receipt conflicts with the original capture. Upload paused.")},
        {"empty receipt page",
         {5, 6},
         2,
         false,
         false,
         none,
         {{"kind", "receipt_page"}, {"change", "empty"}},
         ServiceError::invalid("The reconciliation receipt page changed or is incomplete.")},
        {"65 receipts in a page",
         {5, 6},
         2,
         false,
         false,
         none,
         {{"kind", "receipt_page"}, {"change", "oversized"}},
         ServiceError::invalid("The reconciliation receipt page changed or is incomplete.")},
        {"no more pages said too early",
         std::vector<std::size_t>(70, 3),
         70,
         false,
         false,
         none,
         {{"kind", "receipt_page"}, {"change", "no_more"}},
         ServiceError::invalid("The reconciliation receipt page changed or is incomplete.")},
        {"changed saved receipt",
         {5, 6},
         2,
         false,
         false,
         [](const WrittenJournal&, CatalogEntry& e, SelectedUploadSource&) {
             // The service's receipts still match the journal here; it is the saved copy that
             // differs, by one microsecond, which shows that the saved receipt is compared on its
             // own.
             e.receipt->received_unix_micros += 1;
         },
         nullptr,
         ServiceError::invalid("A previously saved server receipt changed.")},
        {"recording changed between reads",
         {5, 6},
         2,
         false,
         false,
         none,
         {{"kind", "recording_changed"}, {"skip", 1}},
         ServiceError::of(Kind::Conflict)},
        {"sealed without manifest",
         {5, 6},
         2,
         false,
         true,
         none,
         nullptr,
         ServiceError::invalid(
             "The remote recording is sealed without a saved local final manifest.")},
        {"sealed against another manifest",
         {5, 6},
         2,
         false,
         true,
         [&](const WrittenJournal& j, CatalogEntry& e, SelectedUploadSource&) {
             // The counts and the size are right and just the digest is replaced, so the refusal
             // can come from nothing but the digest.
             e.manifest = manifest_of(j);
             e.manifest->sha256 = std::string(64, '0');
         },
         nullptr,
         ServiceError::invalid("The sealed recording conflicts with the saved original manifest.")},
        {"sealed and matching",
         {5, 6},
         2,
         false,
         true,
         [&](const WrittenJournal& j, CatalogEntry& e, SelectedUploadSource&) {
             e.manifest = manifest_of(j);
         },
         nullptr,
         std::nullopt,
         2,
         2,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WrittenJournal j = journal(c.sizes);
        // With neither blocks nor `register_only` the recording stays unknown to the service, as
        // the first two cases need.
        if (c.uploaded > 0 || c.register_only)
            publish(j, c.uploaded);
        if (c.seal) {
            const PublishAnswer sealed = run(target_for(j), FinalizeOperation{manifest_of(j)});
            ASSERT_TRUE(std::holds_alternative<Finalized>(sealed)) << describe(sealed);
        }
        CatalogEntry entry = entry_for(j, c.uploaded);
        entry.registered = entry.registered || c.register_only;
        SelectedUploadSource source{j.identity,
                                    std::make_shared<const SourceLease>(
                                        SourceLease{j.path, j.path.filename().string(), {}, {}}),
                                    *j.snapshot.proof};
        // The change comes after publishing and sealing, because it may append blocks to the
        // recording or spoil the entry. The fault is armed after that, so the setup's own requests
        // do not meet it, and the log is cleared last to count the reconciliation's requests
        // alone.
        c.change(j, entry, source);
        if (c.fault.is_object())
            service.control("POST", "upload-faults", c.fault);
        service.clear_request_log();

        const PublishAnswer answer = reconcile(j, entry, source);
        // The upload faults are removed before the answer is checked, since an error case leaves
        // the loop body early and would otherwise carry its fault into the next case.
        service.control("DELETE", "upload-faults");
        if (c.error) {
            expect_failed(answer, *c.error);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Reconciled>(answer)) << describe(answer);
        const ReconcileOutcome& outcome = std::get<Reconciled>(answer).outcome;
        EXPECT_EQ(outcome.registered, c.registered);
        EXPECT_EQ(outcome.sealed, c.sealed);
        EXPECT_EQ(outcome.position.blocks, c.blocks);
        if (c.receipt == 0) {
            EXPECT_FALSE(outcome.receipt);
        } else {
            ASSERT_TRUE(outcome.receipt);
            EXPECT_EQ(outcome.receipt->ordinal, c.receipt);
            EXPECT_EQ(outcome.receipt->sha256, j.data_sha256(c.receipt - 1, c.receipt));
        }
        std::size_t pages = 0;
        for (const std::string& request : requests())
            pages += request.find("/chunks?") != std::string::npos;
        // Receipts come in pages of 64, so the count is rounded up: 0 blocks need no page, 2 need
        // one, and 70 need (70 + 63) / 64 = 2.
        EXPECT_EQ(pages, (c.uploaded + 63) / 64);
    }
}

// The check of a run the service refused as already held, after `acknowledged` blocks: it reads
// the receipts from the acknowledged block on, one page however long the recording, and knows
// the run held, the run not held, and other bytes in the run's place. A service holding more
// than the run is left to the whole reconciliation.
TEST_F(PublishReconcile, ARefusedRunIsCheckedFromItsAcknowledgedBlock) {
    // The run under test is one block, the one right after `acknowledged`. With 130 acknowledged
    // it has ordinal 131: 131 stored blocks mean it is held, 130 mean it is not, and `other` puts
    // foreign bytes in its place.
    struct Case {
        const char* name;
        std::size_t acknowledged;
        std::size_t stored;  // the journal's blocks the service holds
        std::string other;   // then these other bytes as one more block
        std::optional<ServiceError> error;
        std::uint64_t receipt = 0;  // the outcome's receipt ordinal (0: none) and blocks
        std::uint64_t blocks = 0;
        std::size_t pages = 1;
    };
    const ServiceError conflict = ServiceError::invalid(
        "A remote receipt conflicts with the original capture. Upload paused.");
    // In the last case 131 blocks are stored after 129 acknowledged, one more than the run
    // explains. The whole reconciliation then reads 64 + 64 + 3 receipts in 3 pages, and the
    // expected 3 leaves no room for an extra page from the short check.
    const std::vector<Case> cases = {
        {"the run held", 130, 131, "", std::nullopt, 131, 131},
        {"the run not held", 130, 130, "", std::nullopt, 130, 130},
        {"the first run held", 0, 1, "", std::nullopt, 1, 1},
        {"nothing held", 0, 0, "", std::nullopt, 0, 0, 0},
        {"other bytes of the run's length", 130, 130, "xxx", conflict},
        {"other shorter bytes", 130, 130, "x", conflict},
        {"other longer bytes", 130, 130, "xxxxx", conflict},
        {"more than the run held", 129, 131, "", std::nullopt, 131, 131, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The journal has 140 blocks of 3 bytes, so a block always follows the acknowledged ones.
        // That length also sets the foreign bytes: "xxx" has the run's length, "x" is shorter and
        // "xxxxx" longer.
        const WrittenJournal j = journal(std::vector<std::size_t>(140, 3));
        publish(j, c.stored);
        if (!c.other.empty())
            service.append_chunks(target_for(j).recording, {{"text", c.other}});
        CatalogEntry entry = entry_for(j, c.acknowledged);
        // Set by hand for the cases with nothing acknowledged, where entry_for leaves it false
        // although publish has registered the recording.
        entry.registered = true;
        SelectedUploadSource source{j.identity,
                                    std::make_shared<const SourceLease>(
                                        SourceLease{j.path, j.path.filename().string(), {}, {}}),
                                    *j.snapshot.proof};
        service.clear_request_log();
        // The vector is built with parentheses as one copy of the block at index `acknowledged`,
        // the first one not acknowledged. Passing this run as the third member is what asks for
        // the short check.
        const PublishAnswer answer = run(
            target_for(j),
            ReconcileOperation{
                std::move(entry), std::make_shared<const SelectedUploadSource>(std::move(source)),
                std::make_shared<const std::vector<RawBlock>>(1, j.blocks[c.acknowledged])});
        // Pages are counted before the error branch because a conflict, too, must be found within
        // one page, even with 130 blocks before it.
        std::size_t pages = 0;
        for (const std::string& request : requests())
            pages += request.find("/chunks?") != std::string::npos;
        if (c.error) {
            expect_failed(answer, *c.error);
            EXPECT_EQ(pages, 1u);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Reconciled>(answer)) << describe(answer);
        const ReconcileOutcome& outcome = std::get<Reconciled>(answer).outcome;
        EXPECT_TRUE(outcome.registered);
        EXPECT_FALSE(outcome.sealed);
        EXPECT_EQ(outcome.position.blocks, c.blocks);
        // A missing receipt is read as 0, so the case with nothing held is checked by the same
        // line as the others.
        EXPECT_EQ(outcome.receipt ? outcome.receipt->ordinal : 0u, c.receipt);
        EXPECT_EQ(pages, c.pages);
    }
}

}  // namespace
}  // namespace morvel
