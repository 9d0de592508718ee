// Whether an answer's share context still belongs to the recording on screen, on hand-built
// states: each comparison broken alone, and an equal copy of the context.
#include "app/collaboration/publishing/publication_target_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvel {
namespace {

// Both sides of the comparison start from this recording. The context and the opened recording
// each get their own copy, so a case can change the opened one while the context still holds these
// values.
Recording opened() {
    Recording r;
    r.id = std::string(32, 'a');
    r.organization_id = std::string(32, 'b');
    r.project_id = std::string(32, 'c');
    r.stream_id = std::string(32, 'd');
    r.epoch = 3;
    r.first_sequence = 1;
    r.title = "Bench rig";
    r.can_view = true;
    r.state = "open";
    return r;
}

SharedShareContext context_of(std::uint64_t view_id, std::uint64_t generation) {
    auto context = std::make_shared<ShareContext>();
    context->view_id = view_id;
    context->generation = generation;
    context->recording = opened();
    return context;
}

// A state in which every comparison holds. The context's view id 7 comes back as selection_id and
// read_id, its generation 11 as read_generation, and presence_context and read_owner both point at
// the very object in `context`.
struct Scene {
    SharedShareContext context = context_of(7, 11);
    PublicationTargetFields state;

    Scene() {
        state.selection_kind = kSourceSelectionMonitor;
        state.selection_monitor = 2;
        state.selection_id = 7;
        // The selected monitor 2 sits at index 1, the entry that the file work case below changes.
        state.monitors = {{1, true}, {2, false}};
        state.presence_context = context;
        state.read_generation = 11;
        state.opened_recording = opened();
        state.read_owner = context;
        state.read_status = 1;
        state.read_id = 7;
    }
};

TEST(PublicationTargetCheck, HoldsOnlyWhileEveryComparisonHolds) {
    {
        Scene s;
        EXPECT_TRUE(check_publication_target_matches(s.state, s.context));
    }
    using Change = std::function<void(Scene&)>;
    const std::vector<std::pair<const char*, Change>> breaks = {
        {"selection is not a monitor", [](Scene& s) { s.state.selection_kind = 0; }},
        {"selection id differs", [](Scene& s) { s.state.selection_id = 8; }},
        {"monitor set closing", [](Scene& s) { s.state.monitor_set_closing = true; }},
        {"selected monitor missing", [](Scene& s) { s.state.selection_monitor = 9; }},
        {"selected monitor has file work", [](Scene& s) { s.state.monitors[1].file_work = true; }},
        {"equal copy of the context",
         [](Scene& s) {
             // Passing the copy alone would also break the owner comparison. Moving read_owner
             // along with it leaves presence_context as the only pointer to the original, so the
             // case fails on object identity although every value is equal.
             s.context = std::make_shared<const ShareContext>(*s.context);
             s.state.read_owner = s.context;
         }},
        {"older read generation", [](Scene& s) { s.state.read_generation = 12; }},
        {"no opened recording", [](Scene& s) { s.state.opened_recording.reset(); }},
        {"opened recording is another",
         [](Scene& s) { s.state.opened_recording->id = std::string(32, 'e'); }},
        {"no owner", [](Scene& s) { s.state.read_owner.reset(); }},
        {"owner is a copy",
         [](Scene& s) { s.state.read_owner = std::make_shared<const ShareContext>(*s.context); }},
        {"reads closed", [](Scene& s) { s.state.read_status = kReadStatusClosed; }},
        {"read id differs", [](Scene& s) { s.state.read_id = 6; }},
        {"cannot view", [](Scene& s) { s.state.opened_recording->can_view = false; }},
        {"metadata differs", [](Scene& s) { s.state.opened_recording->epoch = 4; }},
    };
    for (const auto& [name, change] : breaks) {
        SCOPED_TRACE(name);
        // Each change gets a fresh scene, so a refusal can come from that change alone.
        Scene s;
        change(s);
        EXPECT_FALSE(check_publication_target_matches(s.state, s.context));
    }
}

TEST(PublicationTargetCheck, ARecordingThatGrewOrWasRenamedStillMatches) {
    Scene s;
    // The context still holds the title "Bench rig" and its own next_sequence. A difference in
    // these two fields must not detach the answer, unlike the epoch, where 4 against 3 is refused
    // above.
    s.state.opened_recording->title = "Renamed";
    s.state.opened_recording->next_sequence = 9;
    EXPECT_TRUE(check_publication_target_matches(s.state, s.context));
}

}  // namespace
}  // namespace morvel
