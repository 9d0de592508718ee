/*
 * Checks process_exists on live processes, on a child that has ended, and on numbers that cannot
 * be process ids.
 */
#include "platform/process_id.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvel::platform {
namespace {

TEST(ProcessId, ARunningProcessExistsAndAReapedOneDoesNot) {
    EXPECT_TRUE(process_exists(current_process_id()));
    EXPECT_TRUE(process_exists(1));  // init: not ours to signal when not run as root

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    // An exited child keeps its id as a zombie until it is waited for, so the check has to follow
    // this call.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(process_exists(static_cast<std::uint64_t>(child)));

    // Narrowed to a 32-bit pid_t, 2^40 becomes 0 and the all-ones value becomes -1, which kill()
    // takes as groups of processes, not as one.
    for (std::uint64_t impossible : {std::uint64_t{0}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        EXPECT_FALSE(process_exists(impossible)) << impossible;
    }
}

}  // namespace
}  // namespace morvel::platform
