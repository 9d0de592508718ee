/*
 * Checks how a failed presence request is turned into the error the user sees. Access denied and
 * unavailable make the classifier fetch the recording again and decide by that answer, while a
 * conflict and the other kinds are settled from the error alone. A fake fetch supplies the answer
 * and counts its calls, which shows whether a re-read took place.
 */
#include "app/collaboration/presence_failure.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

using SK = ServiceError::Kind;

struct FakeFetch {
    Result<PresentableRecording, ServiceError> answer = PresentableRecording{};
    int calls = 0;
    // The returned function captures this, so it reads the answer set at the time of the call, and
    // the fake must outlive it.
    FetchRecordingState fn() {
        return [this](const Recording&) {
            ++calls;
            return answer;
        };
    }
};

TEST(PresenceFailure, DeniedOrUnavailableReadsTheRecordingAgain) {
    for (SK kind : {SK::AccessDenied, SK::Unavailable}) {
        FakeFetch fetch;
        fetch.answer = PresentableRecording{Recording{}, true};
        EXPECT_EQ(classify_presence_failure({}, fetch.fn(), ServiceError::of(kind)),
                  PresenceError::of(PresenceError::Kind::PresenterChanged));
        fetch.answer = PresentableRecording{Recording{}, false};
        EXPECT_EQ(classify_presence_failure({}, fetch.fn(), ServiceError::of(kind)),
                  PresenceError::of(PresenceError::Kind::PresentPermissionMissing));
        fetch.answer = err(ServiceError::message("The collaboration source changed."));
        EXPECT_EQ(
            classify_presence_failure({}, fetch.fn(), ServiceError::of(kind)),
            PresenceError::service(ServiceError::message("The collaboration source changed.")));
        // One fetch for each of the three classifications, with no retry, even when the fetch
        // itself fails.
        EXPECT_EQ(fetch.calls, 3);
    }
}

TEST(PresenceFailure, ConflictAndOtherKindsNeedNoReRead) {
    FakeFetch fetch;
    EXPECT_EQ(classify_presence_failure({}, fetch.fn(), ServiceError::of(SK::Conflict)),
              PresenceError::of(PresenceError::Kind::PresenterChanged));
    for (const auto& other : {ServiceError::of(SK::SignInRequired), ServiceError::http_status(500),
                              ServiceError::of(SK::TimedOut)}) {
        EXPECT_EQ(classify_presence_failure({}, fetch.fn(), other), PresenceError::service(other));
    }
    EXPECT_EQ(fetch.calls, 0);
}

}  // namespace
}  // namespace morvel
