#include "app/wire/resource_id.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace morvel {
namespace {

// A random source that gives 0x00, 0x11, 0x22, … and counts its calls.
struct CountingSource {
    int calls = 0;
    platform::RandomFill fill() {
        return [this](std::span<std::uint8_t> bytes) -> Result<void, platform::SystemError> {
            ++calls;
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>(i * 17);
            return {};
        };
    }
};

// The system refusing randomness.
Result<void, platform::SystemError> failing_source(std::span<std::uint8_t>) {
    return err(platform::system_error_from_code(ENOSYS));
}

TEST(ResourceId, ParseAcceptsExactly32LowerCaseHexDigits) {
    const std::string valid = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(parse_resource_id(valid).value(), valid);
    EXPECT_STREQ(resource_id_error_text(ResourceIdError::Invalid),
                 "The service returned an invalid resource identifier.");
    const std::vector<std::string> refused = {
        "0123456789ABCDEF0123456789abcdef", "0123456789abcdeF0123456789abcdef", valid.substr(1),
        valid + "0", "", "0123456789abcdef0123456789abcdeg", "0123456789abcdef 123456789abcdef",
        "0123456789abcdef-123456789abcdef",
        // 32 bytes with a two-byte character among them, and 32 characters in 33 bytes
        "\xC3\xA9" + valid.substr(2), "\xC3\xA9" + valid.substr(1)};
    for (const std::string& bad : refused) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_resource_id(bad).error(), ResourceIdError::Invalid);
    }
}

TEST(ResourceId, NewIdsAreHexOfTheRandomBytes) {
    CountingSource source;
    // 0x00 gives two zero digits: an identifier is never shorter than 32 characters.
    EXPECT_EQ(new_resource_id(source.fill()).value(), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(source.calls, 1);  // one request for the 16 bytes
    const ResourceId a = new_resource_id().value();
    const ResourceId b = new_resource_id().value();
    EXPECT_TRUE(parse_resource_id(a).ok());
    EXPECT_TRUE(parse_resource_id(b).ok());
    EXPECT_NE(a, b);
}

TEST(ResourceId, NoSecureRandomBytesGiveTheRefusalOnAnyThread) {
    const auto refused = new_resource_id(failing_source);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ResourceIdError::NoSecureRandom);
    EXPECT_STREQ(resource_id_error_text(refused.error()),
                 "The operating system could not provide secure random bytes.");

    // A worker thread that asks ends normally with the refusal: nothing is thrown.
    std::optional<ResourceIdError> on_worker;
    std::thread worker([&] {
        auto id = new_resource_id(failing_source);
        if (!id)
            on_worker = id.error();
    });
    worker.join();
    EXPECT_EQ(on_worker, ResourceIdError::NoSecureRandom);
}

// Two request kinds with fields, as the administration requests are.
struct RenameProject {
    std::string project;
    std::string name;
    friend bool operator==(const RenameProject&, const RenameProject&) = default;
};
struct RemoveMember {
    std::string project;
    std::string member;
    std::optional<std::string> reason;
    friend bool operator==(const RemoveMember&, const RemoveMember&) = default;
};
using AdminRequest = std::variant<RenameProject, RemoveMember>;

TEST(MutationIdForRequest, ARepeatedRequestKeepsItsIdAndAnyOtherGetsAFreshOne) {
    std::uint8_t next = 0;
    const platform::RandomFill source =
        [&](std::span<std::uint8_t> bytes) -> Result<void, platform::SystemError> {
        for (auto& b : bytes)
            b = next;
        ++next;
        return {};
    };
    const AdminRequest first = RenameProject{"p1", "Bench"};
    std::optional<RememberedRequestId<AdminRequest>> remembered;
    const ResourceId id1 = mutation_id_for_request(remembered, first, source).value();
    EXPECT_EQ(mutation_id_for_request(remembered, first, source).value(), id1);

    // Each step: the request, and whether it is given the previous step's identifier.
    struct Step {
        AdminRequest request;
        bool same_as_before;
    };
    const Step steps[] = {
        {RenameProject{"p1", "Bench"}, true},
        {RenameProject{"p1", "bench"}, false},  // one text differs in one byte
        {RenameProject{"p1", "Bench"}, false},  // back to the first: only the last is kept
        {RemoveMember{"p1", "m1", std::nullopt}, false},  // another kind
        {RemoveMember{"p1", "m1", std::nullopt}, true},
        {RemoveMember{"p1", "m1", std::string("")}, false},  // an optional part now present
    };
    ResourceId previous = id1;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const ResourceId id = mutation_id_for_request(remembered, steps[i].request, source).value();
        EXPECT_TRUE(is_resource_id(id));
        EXPECT_EQ(id == previous, steps[i].same_as_before);
        previous = id;
    }
}

TEST(MutationIdForRequest, ARefusedSourceRemembersNothingOfTheRequest) {
    const AdminRequest first = RenameProject{"p1", "Bench"};
    const AdminRequest second = RenameProject{"p1", "Rig"};
    std::optional<RememberedRequestId<AdminRequest>> remembered;
    EXPECT_EQ(mutation_id_for_request(remembered, first, failing_source).error(),
              ResourceIdError::NoSecureRandom);
    EXPECT_FALSE(remembered.has_value());

    const ResourceId id = mutation_id_for_request(remembered, first).value();
    EXPECT_EQ(mutation_id_for_request(remembered, second, failing_source).error(),
              ResourceIdError::NoSecureRandom);
    ASSERT_TRUE(remembered.has_value());
    EXPECT_EQ(remembered->request, first);
    EXPECT_EQ(remembered->id, id);
    // The retried first request needs no fresh bytes.
    EXPECT_EQ(mutation_id_for_request(remembered, first, failing_source).value(), id);
}

}  // namespace
}  // namespace morvel
