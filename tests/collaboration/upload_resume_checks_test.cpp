// The refusals of a resume that need no service: the checks before the Reconcile request,
// the checkpoint's refusals, a request that vanished, the counters at their largest, and the
// catalog's refusal of the list told apart from its refusal of a claim.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include "app/collaboration/publishing/upload_resume.hpp"
#include "app/local_publication/catalog_entry_samples.hpp"
#include "app/local_publication/publication_catalog.hpp"
#include "platform/temp_folder.hpp"
#include "poll_until.hpp"

namespace morvel {
namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

struct Resume {
    UploadState uploads;
    PublishRequestState publish;

    // A resume waiting to start its Reconcile request.
    Resume() {
        const CatalogEntry e = new_entry();
        uploads.account = e.account;
        uploads.reviewed_upload = e;
        uploads.validated_source = std::make_shared<const SelectedUploadSource>(
            SelectedUploadSource{e.target.identity,
                                 std::make_shared<const SourceLease>(
                                     SourceLease{"/data/captures/" + e.source, e.source, {}, {}}),
                                 e.proof});
        uploads.phase = UploadPhase::CheckingServer;
        publish.service_address = validate_service_origin(e.account.service).value();
    }
    void frame() { EXPECT_FALSE(reconcile_upload(uploads, uploads.account, publish)); }
};

TEST(UploadResumeChecks, ReconcileRefusalsStopTheResumeWithTheirSentence) {
    struct Case {
        const char* name;
        std::function<void(Resume&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"service differs by one character",
         [](Resume& r) {
             r.publish.service_address =
                 validate_service_origin("https://collab.example.tesu").value();
         },
         "The saved upload belongs to another service."},
        {"no service address", [](Resume& r) { r.publish.service_address.reset(); },
         "The saved upload belongs to another service."},
        {"first sequence 0", [](Resume& r) { r.uploads.reviewed_upload->target.first = {}; },
         "Saved upload metadata is invalid."},
        // The entry's own check comes first and bounds the title too.
        {"title of 121 characters",
         [](Resume& r) { r.uploads.reviewed_upload->target.title = std::string(121, 't'); },
         "Saved upload metadata is invalid."},
        {"no selected source", [](Resume& r) { r.uploads.validated_source.reset(); },
         "Source lease disappeared."},
        {"no reviewed upload", [](Resume& r) { r.uploads.reviewed_upload.reset(); },
         "Saved upload disappeared."},
        {"the owned request vanished", [](Resume& r) { r.uploads.owns_publish_request = true; },
         "Resume authorization changed. Review the saved upload again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resume r;
        c.change(r);
        r.frame();
        EXPECT_EQ(r.uploads.phase, UploadPhase::Stopping);
        EXPECT_EQ(r.uploads.last_message, c.message);
        EXPECT_FALSE(r.uploads.reload_after_stop);
        EXPECT_FALSE(r.publish.worker);
        // Nothing runs, so stopping ends in the next frame and nothing is reloaded.
        r.frame();
        EXPECT_EQ(r.uploads.phase, UploadPhase::ResumeAvailable);
        EXPECT_FALSE(r.uploads.reviewed_upload);
        EXPECT_FALSE(r.uploads.validated_source);
        EXPECT_FALSE(r.uploads.catalog);
        EXPECT_EQ(r.uploads.last_message, c.message);
    }
}

TEST(UploadResumeChecks, CheckpointRefusalsChangeNothing) {
    Resume r;
    r.uploads.phase = UploadPhase::AwaitingReview;
    EXPECT_EQ(checkpoint_selected_source(r.uploads).error(), "The catalog worker stopped.");
    EXPECT_EQ(request_pending_uploads(r.uploads).error(), "Finish the current resume review first.");
    r.uploads.validated_source.reset();
    EXPECT_EQ(checkpoint_selected_source(r.uploads).error(), "Validated source is unavailable.");
    r.uploads.reviewed_upload.reset();
    EXPECT_EQ(checkpoint_selected_source(r.uploads).error(), "Saved upload is unavailable.");
    EXPECT_EQ(r.uploads.phase, UploadPhase::AwaitingReview);
    EXPECT_FALSE(has_pending_upload_work(r.uploads));
}

TEST(UploadResumeChecks, CountersAtTheirLargestStayThere) {
    Resume r;
    r.uploads.review_id = kLargest;
    r.uploads.owns_publish_request = true;
    r.publish.generation = kLargest;
    r.publish.session = PublishSession{};
    fail_upload_resume(r.uploads, "stopped", r.publish);
    EXPECT_EQ(r.uploads.review_id, kLargest);
    EXPECT_EQ(r.publish.generation, kLargest);
    EXPECT_FALSE(r.publish.session);
    EXPECT_EQ(r.publish.last_error, kPublishGenerationsExhausted);

    Resume below;
    below.publish.generation = 7;
    below.publish.session = PublishSession{};
    below.uploads.owns_publish_request = true;
    fail_upload_resume(below.uploads, "stopped", below.publish);
    EXPECT_EQ(below.publish.generation, 8u);
    EXPECT_TRUE(below.publish.session);  // kept, unlike a new generation of the session
    EXPECT_EQ(below.uploads.review_id, 1u);
}

// A claim the catalog refuses drops the list, which a read again gives back: the list's
// refusal is only that of its own read, here of a catalog file that is not a database, which a
// read again finds as it is and refuses again.
TEST(UploadResumeChecks, OnlyARefusedReadOfTheListIsKeptAsTheListsRefusal) {
    testing::TempFolder folder;
    UploadState uploads;
    PublishRequestState publish;
    uploads.storage_folder = folder.path();
    uploads.account = new_entry().account;
    const auto idle_after = [&](UploadPhase phase) {
        EXPECT_EQ(uploads.phase, phase);
        return testing::poll_until([&] {
            EXPECT_FALSE(reconcile_upload(uploads, uploads.account, publish));
            return uploads.phase == UploadPhase::ResumeAvailable &&
                   !has_pending_upload_work(uploads);
        });
    };

    ASSERT_TRUE(request_pending_uploads(uploads).ok());
    ASSERT_TRUE(idle_after(UploadPhase::LoadingPending));
    ASSERT_TRUE(uploads.catalog);
    ASSERT_TRUE(
        submit_catalog_request(*uploads.catalog, CatalogRequest::claim(std::string(32, 'a'))).ok());
    uploads.phase = UploadPhase::ClaimingSaved;
    ASSERT_TRUE(idle_after(UploadPhase::ClaimingSaved));
    EXPECT_EQ(uploads.last_message, kCatalogNotFoundText);
    EXPECT_FALSE(uploads.list_refused);

    const std::filesystem::path database = folder.path() / kCatalogFileName;
    const std::string garbage(4096, 'x');
    std::ofstream(database, std::ios::binary | std::ios::trunc) << garbage;
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        ASSERT_TRUE(request_pending_uploads(uploads).ok());
        EXPECT_FALSE(uploads.list_refused);  // a read of its own decides
        ASSERT_TRUE(idle_after(UploadPhase::LoadingPending));
        EXPECT_FALSE(uploads.catalog);
        EXPECT_TRUE(uploads.list_refused);
        EXPECT_TRUE(uploads.last_message &&
                    uploads.last_message->starts_with("Publication catalog transaction failed: "))
            << uploads.last_message.value_or("");
    }
    std::ifstream kept(database, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), garbage);
}

}  // namespace
}  // namespace morvel
