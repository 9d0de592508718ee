/*
 * Checks that publishing a file is all or nothing. The data goes to a temporary beside the target,
 * is flushed, and only then gets the target's name; an error names the step that failed. Tests
 * therefore look at both the target's content and the full list of names in the folder, which
 * would reveal a forgotten temporary. Failing writes and flushes are simulated by replacing one
 * operation of a FileLayer.
 */
#include "platform/publish_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/temp_folder.hpp"

namespace morvel::platform {
namespace {

using morvel::testing::read_whole_file;
using morvel::testing::TempFolder;
using morvel::testing::write_whole_file;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> vector_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Sorted because directory iteration has no defined order, so lists can be compared directly.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Names "tmp-0", "tmp-1", … beside the target.
PublishFileRequest request_for(const std::filesystem::path& target, PublishMode mode,
                               int attempts = 1) {
    // The counter is shared, so copies of the callback continue one sequence instead of each
    // starting again. Every new request begins at "tmp-0".
    auto next = std::make_shared<int>(0);
    return PublishFileRequest{
        target,
        [target, next]() -> Result<std::filesystem::path, SystemError> {
            // The temporary shares the target's folder, and so its file system, which linking or
            // renaming it into place requires.
            return target.parent_path() / ("tmp-" + std::to_string((*next)++));
        },
        attempts, mode};
}

TEST(PublishFile, PublishesUnderTheTargetAndLeavesNoTemporary) {
    TempFolder dir;
    ASSERT_TRUE(publish_file(request_for(dir / "out", PublishMode::KeepExisting), bytes_of("data"))
                    .ok());
    EXPECT_EQ(read_whole_file(dir / "out"), vector_of("data"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
}

TEST(PublishFile, KeepsAnExistingTargetUnlessAskedToReplaceIt) {
    TempFolder dir;
    write_whole_file(dir / "out", "old");

    auto kept = publish_file(request_for(dir / "out", PublishMode::KeepExisting), bytes_of("new"));
    ASSERT_FALSE(kept.ok());
    // The refusal comes at the last step, when the temporary has already been written. The list of
    // names below shows that it was removed again.
    EXPECT_EQ(kept.error().step, PublishFileStep::Publish);
    EXPECT_EQ(kept.error().system.kind, SystemErrorKind::AlreadyExists);
    EXPECT_EQ(read_whole_file(dir / "out"), vector_of("old"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});

    ASSERT_TRUE(publish_file(request_for(dir / "out", PublishMode::Replace), bytes_of("new")).ok());
    EXPECT_EQ(read_whole_file(dir / "out"), vector_of("new"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
}

TEST(PublishFile, TakenTemporaryNamesAreSkippedWithinTheAttempts) {
    TempFolder dir;
    write_whole_file(dir / "tmp-0", "someone else's");
    write_whole_file(dir / "tmp-1", "someone else's");

    // Two attempts try "tmp-0" and "tmp-1", both taken, so creation gives up with the error of a
    // taken name.
    auto refused = publish_file(request_for(dir / "a", PublishMode::KeepExisting, 2), bytes_of("x"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().step, PublishFileStep::CreateTemporary);
    EXPECT_EQ(refused.error().system.kind, SystemErrorKind::AlreadyExists);

    // A fresh request counts from 0 again: "tmp-0" and "tmp-1" are skipped and the third attempt
    // gets "tmp-2".
    ASSERT_TRUE(publish_file(request_for(dir / "b", PublishMode::KeepExisting, 3), bytes_of("x")).ok());
    EXPECT_EQ(read_whole_file(dir / "b"), vector_of("x"));
    // A temporary that belongs to someone else must be neither overwritten nor cleaned up.
    EXPECT_EQ(read_whole_file(dir / "tmp-0"), vector_of("someone else's"));
}

TEST(PublishFile, AFailedWriteOrFlushLeavesNothingBehind) {
    const SystemError full = system_error_from_code(ENOSPC);
    FileLayer failing_write;
    failing_write.write = [&](File& file, std::span<const std::uint8_t> bytes)
        -> Result<void, SystemError> {
        (void)file.write_all(bytes.first(1));  // part of it reaches the temporary
        return err(full);
    };
    FileLayer failing_flush;
    failing_flush.flush = [&](File&) -> Result<void, SystemError> { return err(full); };

    // Pairs each layer with the step that must be blamed for its failure.
    const std::pair<const FileLayer*, PublishFileStep> cases[] = {
        {&failing_write, PublishFileStep::Write},
        {&failing_flush, PublishFileStep::Flush},
    };
    for (const auto& [files, step] : cases) {
        // A new folder for each case, so leftovers of one cannot show up in the next.
        TempFolder dir;
        auto failed =
            publish_file(request_for(dir / "out", PublishMode::Replace), bytes_of("data"), *files);
        ASSERT_FALSE(failed.ok());
        // Compares the whole error, so the system error must come through unchanged and the last
        // member must stay empty.
        EXPECT_EQ(failed.error(), (PublishFileError{step, full, std::nullopt}));
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}

}  // namespace
}  // namespace morvel::platform
