/*
 * Pins the exact text users see for errors of the collaboration service, of investigations and of
 * presence. One table of service errors is checked directly and then again wrapped as
 * investigation errors, where tag and text must pass through unchanged. Errors that belong to the
 * wrapping types continue the tag numbering after the service tags. The formatter is tested both
 * as a returned string and through a writer that may fail, and equality is checked separately from
 * the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/collaboration/investigation_error.hpp"
#include "app/collaboration/presence_error.hpp"
#include "app/collaboration/service_error.hpp"

namespace morvel {
namespace {

using SK = ServiceError::Kind;

// An error with the complete text it must format to.
struct ServiceCase {
    ServiceError error;
    std::string text;
};

// The order matters: an entry's index is compared with its tag, so a new kind has to be inserted
// at the position of its tag and not just appended.
std::vector<ServiceCase> service_cases() {
    return {
        {ServiceError::message("Configure a collaboration service address."),
         "Configure a collaboration service address."},
        {ServiceError::of(SK::SignInRequired, 401),
         "Sign in to the configured collaboration service."},
        {ServiceError::of(SK::AccessDenied, 403),
         "Access to this collaboration resource was denied or removed."},
        {ServiceError::of(SK::Unavailable, 404), "This collaboration resource is unavailable."},
        {ServiceError::of(SK::Conflict, 409),
         "This item changed or already exists. Refresh and try again."},
        {ServiceError::of(SK::StorageQuota, 429),
         "Storage quota reached on this server. Local capture continues safely \u2014 connect your "
         "own free self-hosted Morvel Organization Server or ask your administrator to raise "
         "limits."},
        {ServiceError::of(SK::StoredLogLimit, 429),
         "Stored log limit reached on this server. Local capture continues safely \u2014 connect "
         "your own free self-hosted Morvel Organization Server for unlimited stored logs or ask "
         "your administrator to raise limits."},
        {ServiceError::of(SK::LiveShareLimit),
         "Live sharing limit reached on this server. Local capture continues safely \u2014 connect "
         "your own free self-hosted Morvel Organization Server for unlimited live shares or ask "
         "your administrator to raise limits."},
        {ServiceError::of(SK::StillFinishing), "A collaboration request is still finishing."},
        {ServiceError::of(SK::Cancelled), "The collaboration request was cancelled."},
        {ServiceError::of(SK::TimedOut), "The collaboration service request timed out."},
        {ServiceError::of(SK::Unreachable),
         "Could not reach the collaboration service securely. Check its address and "
         "connection."},
        {ServiceError::http_status(502), "The collaboration service returned HTTP 502."},
        {ServiceError::invalid("The service returned an invalid project page."),
         "The service returned an invalid project page."},
        {ServiceError::local_storage("Could not write the download."),
         "Could not write the download."},
        {ServiceError::of(SK::WorkerStopped),
         "The collaboration worker stopped unexpectedly. Refresh to try again."},
    };
}

TEST(ServiceErrorText, EveryKindHasItsText) {
    const auto cases = service_cases();
    // The number of service tags. The tests of the wrapping errors start their own tags at the
    // same 16, so the numbers have to change together.
    ASSERT_EQ(cases.size(), 16u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Holds both the numbering and the table order in place; swapping two entries fails here
        // even if their texts are right.
        EXPECT_EQ(cases[i].error.tag(), i);
        EXPECT_EQ(format_service_error(cases[i].error), cases[i].text);
        // A copy, as the shared client keeps and hands out, shows the same text.
        const ServiceError copy = cases[i].error;
        EXPECT_EQ(format_service_error(copy), cases[i].text);
    }
    // The status is printed as given, so a success code that was not expected reads the same way
    // as a failure code.
    EXPECT_EQ(format_service_error(ServiceError::http_status(201)),
              "The collaboration service returned HTTP 201.");
}

// The writer form hands over the text in pieces and returns whether the writer took them. A false
// from the writer has to come back to the caller.
TEST(ServiceErrorText, WriterGetsTheTextOrItsFailureIsPassedBack) {
    std::string written;
    EXPECT_TRUE(format_service_error(ServiceError::http_status(502), append_to(written)));
    EXPECT_EQ(written, "The collaboration service returned HTTP 502.");
    int pieces = 0;
    const TextWriter failing = [&pieces](std::string_view) {
        // Counts the calls before failing, so that a formatter which carries on after a refused
        // piece is noticed.
        ++pieces;
        return false;
    };
    EXPECT_FALSE(format_service_error(ServiceError::http_status(502), failing));
    EXPECT_EQ(pieces, 1);  // nothing more is written after the failure
    // This text comes from the error's own payload, so the failure must be passed back on that
    // path too.
    EXPECT_FALSE(format_service_error(ServiceError::invalid("Carried."), failing));
}

// Two errors are equal when kind and payload agree. The status given along with a fixed kind is
// left out of the comparison.
TEST(ServiceErrorText, EqualityComparesKindAndPayloadOnly) {
    // The same kind with and without status 403, which still compares equal.
    EXPECT_EQ(ServiceError::of(SK::AccessDenied, 403), ServiceError::of(SK::AccessDenied));
    // Here the status is the payload and appears in the text, so it does count.
    EXPECT_NE(ServiceError::http_status(429), ServiceError::http_status(500));
    EXPECT_NE(ServiceError::invalid("a"), ServiceError::invalid("b"));
    // Same text but different kinds, so the way an error arose still tells them apart.
    EXPECT_NE(ServiceError::invalid("a"), ServiceError::message("a"));
    EXPECT_EQ(ServiceError::message("a"), ServiceError::message("a"));
}

TEST(InvestigationErrorText, ServiceTagsUseTheServiceTextOwnTagsTheirOwn) {
    // Reuses the whole service table, so a new service kind added there is checked in its wrapped
    // form without further work.
    for (const auto& c : service_cases()) {
        const auto error = InvestigationError::service(c.error);
        // Wrapping keeps the tag, which leaves 0 to 15 to the service errors.
        EXPECT_EQ(error.tag(), c.error.tag());
        EXPECT_EQ(format_investigation_error(error), c.text);
    }
    using K = InvestigationError::Kind;
    const std::vector<std::pair<InvestigationError, std::string>> own = {
        {InvestigationError::of(K::DownloadPermissionRequired),
         "Export requires download permission"},
        {InvestigationError::of(K::SelectionExpired),
         "The investigation selection expired with its account or remote view."},
        {InvestigationError::of(K::NoMatchingRecords),
         "No loaded records match the current filter."},
        {InvestigationError::of(K::Cancelled), "The investigation operation was cancelled."},
        {InvestigationError::of(K::WorkerStopped),
         "The investigation worker stopped. Retry the action."},
        {InvestigationError::message("The loaded-record search is too long."),
         "The loaded-record search is too long."},
        {InvestigationError::file_system("The text export is saved, but its .part link could "
                                         "not be removed."),
         "The text export is saved, but its .part link could not be removed."},
    };
    for (std::size_t i = 0; i < own.size(); ++i) {
        SCOPED_TRACE(i);
        // Own tags follow the 16 service tags: the first entry must have tag 16 and the seventh
        // tag 22. Cancelled exists in both ranges, with a different tag and text in each.
        EXPECT_EQ(own[i].first.tag(), 16 + i);
        EXPECT_EQ(format_investigation_error(own[i].first), own[i].second);
    }
}

TEST(PresenceErrorText, ServiceTagsUseTheServiceTextOwnTagsTheirOwn) {
    // A single wrapped error stands for the service range here.
    EXPECT_EQ(format_presence_error(PresenceError::service(ServiceError::http_status(503))),
              "The collaboration service returned HTTP 503.");
    using K = PresenceError::Kind;
    const std::vector<std::pair<PresenceError, std::string>> own = {
        {PresenceError::of(K::PresentPermissionMissing),
         "Present permission and View are required to present this recording."},
        {PresenceError::of(K::LeaseEnded),
         "The collaboration lease ended. Join explicitly to reconnect."},
        {PresenceError::of(K::PresenterChanged), "The presenter changed or ended. Follow stopped."},
        {PresenceError::of(K::PresentationExpired),
         "The presentation expired. Present or follow again explicitly."},
        {PresenceError::of(K::AnotherPresentationActive),
         "Another presentation is active. Wait for it to end before explicitly presenting."},
        {PresenceError::message("The collaboration view expired."),
         "The collaboration view expired."},
    };
    for (std::size_t i = 0; i < own.size(); ++i) {
        SCOPED_TRACE(i);
        // Presence errors also begin at 16, so a tag has meaning just together with its type: 16
        // is a missing present permission here and a missing download permission among the
        // investigation errors.
        EXPECT_EQ(own[i].first.tag(), 16 + i);
        EXPECT_EQ(format_presence_error(own[i].first), own[i].second);
    }
}

}  // namespace
}  // namespace morvel
