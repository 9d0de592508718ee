// A publication driven frame by frame against the test service: a journal in the captures
// folder keeps growing while it is shared, then ends; the recording is sealed with the SHA-256
// of the published bytes and the catalog entry ends Complete with its manifest.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/collaboration/publishing/publication_controller.hpp"
#include "app/publication/publication_catalog.hpp"
#include "collaboration/service_fixture.hpp"
#include "domain/journal/journal_writer.hpp"
#include "platform/folders.hpp"
#include "platform/temp_folder.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using testing::CollaborationService;

std::vector<std::uint8_t> block_bytes(std::size_t i, std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t k = 0; k < size; ++k)
        data[k] = static_cast<std::uint8_t>(i * 13 + k * 5);
    return data;
}

TEST(PublicationRun, AGrowingCaptureIsPublishedSealedAndCheckpointedFromEitherBoundary) {
    CollaborationService service;
    const auto& me = service.static_principal();
    const std::string organization = service.add_organization();
    const std::string project = service.add_project(
        {{"organization_id", organization},
         {"publishers", {{{"issuer", me.issuer}, {"subject", me.subject}}}}});

    // Entire journal (boundary 0) and "from now" (boundary after the first two blocks).
    for (const std::uint64_t skipped : {0u, 2u}) {
        SCOPED_TRACE(skipped);
        testing::TempFolder local_data;
        auto status = make_journal_status();
        auto writer = create_raw_journal(platform::captures_folder_of(local_data.path()),
                                         kJournalMaxQuota, status);
        ASSERT_TRUE(writer);
        const std::vector<std::size_t> sizes = {300, 4096, 17, 1000, 1, 2500};
        std::size_t written = 0;
        const auto write_next = [&] {
            ASSERT_TRUE(append_raw_block(writer.value(), block_bytes(written, sizes[written]),
                                         1'700'000'000'000'000 + written));
            ++written;
        };
        for (int i = 0; i < 3; ++i)
            write_next();

        const JournalSnapshot snap = snapshot_journal_status(*status);
        SharingBoundary boundary;
        for (std::uint64_t i = 0; i < skipped; ++i) {
            boundary.blocks += 1;
            boundary.bytes += sizes[i];
        }
        PublishTarget target;
        target.project = project;
        target.organization = organization;
        target.project_name = "Bench";
        target.can_publish = true;
        target.recording = encode_hex_lower(snap.identity->recording);
        target.stream = encode_hex_lower(snap.identity->stream);
        target.title = "Rig";
        target.epoch = snap.identity->epoch;
        target.first_sequence = boundary.blocks + 1;
        target.first_offset = boundary.bytes;
        const AccountBinding account{service.address(), me.issuer, me.subject, std::string(32, 'e')};

        auto admitted = admit_saved_publication(1, target, status, boundary, local_data.path(),
                                                account);
        ASSERT_TRUE(admitted) << admitted.error();
        PublicationControllerState p = std::move(admitted.value());
        PublishRequestState publish;
        publish.service_address = validate_service_origin(service.address()).value();
        publish.session = PublishSession{make_shared_access_token(service.static_token()).value(),
                                         std::make_shared<const AccountBinding>(account)};

        // The device keeps writing while the publication runs, then the capture ends.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!(p.sealed && p.catalog->paused && !publication_threads_running(p))) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << p.status_text.value_or("");
            ASSERT_FALSE(p.status_text) << *p.status_text;
            if (written < sizes.size() && p.acknowledged.blocks + 1 >= written)
                write_next();
            else if (written == sizes.size() && !snapshot_journal_status(*status).finalized)
                ASSERT_TRUE(finish_raw_journal(writer.value(), true));
            run_publication(p, publish);
            std::this_thread::sleep_for(1ms);
        }

        Sha256 digest;
        std::uint64_t bytes = 0;
        for (std::size_t i = skipped; i < sizes.size(); ++i) {
            digest.update(block_bytes(i, sizes[i]));
            bytes += sizes[i];
        }
        ASSERT_TRUE(p.final_manifest);
        EXPECT_EQ(p.final_manifest->sha256, encode_hex_lower(digest.digest()));
        EXPECT_EQ(p.final_manifest->total_bytes, bytes);
        EXPECT_EQ(p.final_manifest->last_ordinal, sizes.size() - skipped);

        auto catalog = open_publication_catalog(local_data.path());
        ASSERT_TRUE(catalog);
        auto entries = list_publication_intents(catalog.value());
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries.value().size(), 1u);
        const CatalogEntry& entry = entries.value().front();
        EXPECT_EQ(entry.state, SavedUploadState::Complete);
        EXPECT_EQ(entry.manifest, p.final_manifest);
        EXPECT_EQ(entry.acknowledged, p.acknowledged);
        EXPECT_TRUE(entry.registered);
    }
}

}  // namespace
}  // namespace morvel
