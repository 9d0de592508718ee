/*
 * Drives the preferences store through loading, saving and counting command uses. Most tests
 * replace the worker threads with a fake that records each start and answers on demand, so every
 * step between a start and its poll can be examined. Command uses move from pending to in flight
 * when a save starts, then become saved on success or return to pending on failure. Shortcuts are
 * ranked from the sum of these three layers. The last fixture repeats the path with real threads
 * and a real file.
 */
#include "app/preferences/preferences_store.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/temp_folder.hpp"
#include "app/preferences/preferences_defaults.hpp"

namespace morvel {
namespace {

// Stands in for the worker threads: records each start and answers when the test says so.
class FakeWorkers {
  public:
    // The callbacks capture this, so the object must stay in place and outlive the store that
    // holds the launcher.
    PreferencesLauncher launcher() {
        PreferencesLauncher l;
        l.find_preferences_path = [this] { return folder; };
        l.start_load =
            [this](PreferencesLoadRequest request) -> Result<PreferencesWorker, std::string> {
            // Refusing before anything is recorded keeps loads and saves limited to workers that
            // really started.
            if (refuse_start)
                return err(*refuse_start);
            ++loads;
            last_load = request;
            return start();
        };
        l.start_save =
            [this](PreferencesSaveRequest request) -> Result<PreferencesWorker, std::string> {
            if (refuse_start)
                return err(*refuse_start);
            saves.push_back(request);
            return start();
        };
        return l;
    }

    // Sends the one answer of the current worker and then drops the sender. A second call without
    // a new start fails on the first assertion. The store notices nothing until the test polls it.
    void answer(PreferencesAnswer value) {
        ASSERT_TRUE(sender_.valid());
        ASSERT_EQ(sender_.try_send(std::move(value)), SendStatus::Sent);
        sender_.reset();
    }
    // Closes the channel with no answer in it, which is what the store sees when a worker dies.
    void lose_worker() { sender_.reset(); }

    // Despite its name this is the path of the preferences file; an empty value means there is no
    // configuration folder.
    std::optional<std::filesystem::path> folder = std::filesystem::path("/cfg/preferences.json");
    std::optional<std::string> refuse_start;  // the system text of a thread that cannot start
    int loads = 0;
    std::optional<PreferencesLoadRequest> last_load;
    std::vector<PreferencesSaveRequest> saves;  // started saves only

  private:
    // Each start makes a new channel with room for the single answer and replaces the old sender.
    // The thread handle is empty, because no thread runs.
    Result<PreferencesWorker, std::string> start() {
        if (refuse_start)
            return err(*refuse_start);
        auto [sender, receiver] = make_channel<PreferencesAnswer>(1);
        sender_ = std::move(sender);
        return PreferencesWorker{WorkerHandle<void>(), std::move(receiver)};
    }
    // Valid from a start until the answer is sent or the worker is lost.
    Sender<PreferencesAnswer> sender_;
};

// The command text is the given string and its name gets a prefix: "A" becomes the command "A"
// named "Name A". Usage counts are keyed by the text, not by the name.
DeviceProfile profile(std::string id, std::vector<std::string> commands) {
    DeviceProfile p{id, "Device " + id, "Board", "/dev/ttyUSB0", {}};
    for (auto& c : commands)
        p.commands.push_back({"Name " + c, c});
    return p;
}

// Builds what a load or save would answer. The defaults are copied first, so the shared default
// object is not changed. Bytes are present unless the caller passes nullopt, as after reading an
// existing file.
SharedStoredPreferences stored_with(std::vector<DeviceProfile> profiles, CommandUsage usage = {},
                                    std::optional<std::string> bytes = std::string("{}")) {
    StoredPreferences stored = *default_preferences();
    stored.preferences.device_profiles = std::move(profiles);
    stored.command_usage = std::move(usage);
    stored.loaded_bytes = std::move(bytes);
    return std::make_shared<const StoredPreferences>(std::move(stored));
}

// Wraps the error so that it converts to the failing side of a worker's answer.
PreferencesAnswer failure(PreferencesError error) {
    return err(std::move(error));
}

class PreferencesStore : public ::testing::Test {
  protected:
    // A store whose load answered with one device "dev" of commands A, B, C, D.
    void open_settled() {
        // Leaves the store settled and with no worker, so the next save or recorded use can start
        // one at once.
        open_preferences_store(store);
        workers.answer(stored_with({profile("dev", {"A", "B", "C", "D"})}));
        ASSERT_TRUE(poll_preferences_worker(store));
        ASSERT_TRUE(store.settled);
        ASSERT_FALSE(store.worker);
    }
    // Counts only uses waiting for a save; those handed to a running save are in in_flight_usage.
    std::uint64_t pending(const std::string& command) const {
        return usage_count(store.pending_usage, "dev", command);
    }
    // Returns a copy, so tests can edit it without touching the stored value.
    Preferences draft() const { return store.stored->preferences; }

    // Declared before the store because the store's launcher is built from it and keeps pointing
    // to it.
    FakeWorkers workers;
    PreferencesStoreState store = make_preferences_store(workers.launcher());
};

// A new store is settled on the defaults until it is opened. Opening starts the load and unsettles
// it, and polling returns false until there is an answer to apply.
TEST_F(PreferencesStore, StartsLoadingAndSettlesOnTheAnswer) {
    EXPECT_TRUE(store.settled);
    EXPECT_EQ(*store.stored, *default_preferences());

    open_preferences_store(store);
    EXPECT_EQ(workers.loads, 1);
    EXPECT_EQ(workers.last_load->path, "/cfg/preferences.json");
    EXPECT_TRUE(store.worker);
    EXPECT_EQ(store.worker_kind, PreferencesWorkerKind::Load);
    EXPECT_FALSE(store.settled);
    EXPECT_FALSE(poll_preferences_worker(store));  // no answer yet

    workers.answer(stored_with({profile("dev", {"A", "B"})}, {{"dev", {{"B", 4}}}}));
    EXPECT_TRUE(poll_preferences_worker(store));
    EXPECT_TRUE(store.settled);
    EXPECT_FALSE(store.error_text);
    EXPECT_EQ(store.stored->preferences.device_profiles.size(), 1u);
    // B has four saved uses and A none, so index 1 comes before index 0.
    EXPECT_EQ(store.shortcuts.at("dev"), (CommandShortcuts{1, 0}));
}

TEST_F(PreferencesStore, BusyAndUnsettledRefusals) {
    open_preferences_store(store);
    // Loading.
    EXPECT_EQ(start_preferences_load(store).error(), kPreferencesBusyText);
    // A save during a load is refused with the not-settled text, while a second load gets the busy
    // text.
    EXPECT_EQ(save_preferences(store, draft()).error(), kPreferencesNotSettledText);
    EXPECT_EQ(workers.loads, 1);

    // A failed load leaves the store unsettled: drafts are refused until a load succeeds.
    workers.answer(failure(PreferencesError::text("Preferences version 2 is unsupported.")));
    ASSERT_TRUE(poll_preferences_worker(store));
    EXPECT_EQ(store.error_text, "Preferences version 2 is unsupported.");
    EXPECT_FALSE(store.settled);
    EXPECT_EQ(save_preferences(store, draft()).error(), kPreferencesNotSettledText);
    EXPECT_TRUE(workers.saves.empty());

    ASSERT_TRUE(start_preferences_load(store).ok());
    // Starting a load clears the previous error before any answer arrives.
    EXPECT_FALSE(store.error_text);
    workers.answer(stored_with({}));
    ASSERT_TRUE(poll_preferences_worker(store));

    // Saving.
    ASSERT_TRUE(save_preferences(store, draft()).ok());
    EXPECT_EQ(store.worker_kind, PreferencesWorkerKind::Save);
    // A running save leaves the store settled, yet another draft is still refused with the
    // not-settled text, so that text also covers a busy worker.
    EXPECT_TRUE(store.settled);
    EXPECT_EQ(start_preferences_load(store).error(), kPreferencesBusyText);
    EXPECT_EQ(save_preferences(store, draft()).error(), kPreferencesNotSettledText);
    EXPECT_EQ(workers.saves.size(), 1u);
}

TEST_F(PreferencesStore, DraftSaveValidatesAndCarriesThePendingCounts) {
    open_settled();
    Preferences bad = draft();
    // 110 is not one of the accepted scales. The draft must be refused before a worker is started.
    bad.ui_scale_percent = 110;
    EXPECT_EQ(save_preferences(store, bad).error(), "Interface scale must be 100%, 125%, or 150%.");
    EXPECT_TRUE(workers.saves.empty());

    // A failing usage save keeps the counts pending without starting more saves.
    workers.refuse_start = "no threads";
    // Recording a use tries to save it immediately. The start is refused here, so the count has to
    // remain pending.
    record_command_use(store, "dev", "B");
    EXPECT_EQ(store.error_text, "Could not start the preferences worker: no threads");
    EXPECT_TRUE(usage_save_failed(store));
    EXPECT_EQ(pending("B"), 1u);
    workers.refuse_start.reset();

    Preferences renamed = draft();
    renamed.device_profiles[0].name = "  Renamed  ";
    ASSERT_TRUE(save_preferences(store, renamed).ok());
    ASSERT_EQ(workers.saves.size(), 1u);
    const PreferencesSaveRequest& request = workers.saves[0];
    EXPECT_EQ(request.draft->device_profiles[0].name, "Renamed");  // the validated draft
    // Compares pointers: the request shares the store's own object and does not hold a copy.
    EXPECT_EQ(request.current, store.stored);
    EXPECT_EQ(usage_count(request.recorded_usage, "dev", "B"), 1u);
    EXPECT_FALSE(store.usage_only_save);
    EXPECT_FALSE(store.error_text);
    EXPECT_TRUE(store.pending_usage.empty());
    // The count moved from pending to in flight, so it is neither lost nor sent twice if another
    // save follows.
    EXPECT_EQ(usage_count(store.in_flight_usage, "dev", "B"), 1u);
    // B leads with one use. A and C have none and follow in list order, and D falls outside the
    // three places.
    EXPECT_EQ(store.shortcuts.at("dev"), (CommandShortcuts{1, 0, 2}));  // totals unchanged
}

TEST_F(PreferencesStore, UsageSentDuringASaveIsSavedAfterTheAnswer) {
    open_settled();
    ASSERT_TRUE(save_preferences(store, draft()).ok());
    // The draft save occupies the worker, so these five uses can only pile up as pending. The
    // ranking counts them already: C comes first, then A and B.
    for (int i = 0; i < 5; ++i)
        record_command_use(store, "dev", "C");
    EXPECT_EQ(pending("C"), 5u);
    EXPECT_EQ(workers.saves.size(), 1u);  // no second worker while one runs
    EXPECT_EQ(store.shortcuts.at("dev"), (CommandShortcuts{2, 0, 1}));

    // The answer carries no usage. Applying it frees the worker, and the same poll then starts a
    // usage-only save for the waiting counts.
    workers.answer(stored_with({profile("dev", {"A", "B", "C", "D"})}));
    ASSERT_TRUE(poll_preferences_worker(store));
    ASSERT_EQ(workers.saves.size(), 2u);
    const PreferencesSaveRequest& usage_save = workers.saves[1];
    // A request without a draft changes only the usage counts.
    EXPECT_FALSE(usage_save.draft);
    EXPECT_EQ(usage_count(usage_save.recorded_usage, "dev", "C"), 5u);
    EXPECT_TRUE(store.usage_only_save);
    EXPECT_EQ(usage_count(store.in_flight_usage, "dev", "C"), 5u);
    EXPECT_TRUE(store.pending_usage.empty());
    EXPECT_EQ(store.shortcuts.at("dev"), (CommandShortcuts{2, 0, 1}));

    // Its success makes the counts saved and starts nothing more.
    workers.answer(stored_with({profile("dev", {"A", "B", "C", "D"})}, {{"dev", {{"C", 5}}}}));
    ASSERT_TRUE(poll_preferences_worker(store));
    EXPECT_EQ(workers.saves.size(), 2u);
    EXPECT_FALSE(has_unsaved_usage(store));
    EXPECT_FALSE(usage_save_failed(store));
    EXPECT_EQ(store.shortcuts.at("dev"), (CommandShortcuts{2, 0, 1}));
}

TEST_F(PreferencesStore, AFailedUsageSaveKeepsItsCountsUntilRetry) {
    open_settled();
    record_command_use(store, "dev", "A");  // starts a usage-only save
    ASSERT_EQ(workers.saves.size(), 1u);
    EXPECT_TRUE(store.usage_only_save);
    // The first use is already in flight, so this one and the next wait as pending.
    record_command_use(store, "dev", "A");
    record_command_use(store, "dev", "B");

    workers.answer(failure(PreferencesError::other_instance_saving()));
    ASSERT_TRUE(poll_preferences_worker(store));
    EXPECT_EQ(pending("A"), 2u);  // the failed save's one plus the new one
    EXPECT_EQ(pending("B"), 1u);
    // The failed save's counts were merged back into pending, giving A 1 + 1 = 2, and must not
    // stay in flight or they would be counted twice.
    EXPECT_TRUE(store.in_flight_usage.empty());
    EXPECT_TRUE(store.settled);
    EXPECT_TRUE(usage_save_failed(store));
    EXPECT_EQ(store.error_text, "Another instance is saving preferences. Try again shortly.");
    EXPECT_EQ(workers.saves.size(), 1u);

    record_command_use(store, "dev", "B");  // no automatic save while the error stands
    EXPECT_EQ(workers.saves.size(), 1u);
    // A and B now have two uses each, and the tie goes to A as the earlier command.
    EXPECT_EQ(store.shortcuts.at("dev"), (CommandShortcuts{0, 1, 2}));

    // Retrying clears the error and sends everything pending in one request, including the use of
    // B recorded after the failure.
    retry_usage_save(store);
    ASSERT_EQ(workers.saves.size(), 2u);
    EXPECT_EQ(usage_count(workers.saves[1].recorded_usage, "dev", "A"), 2u);
    EXPECT_EQ(usage_count(workers.saves[1].recorded_usage, "dev", "B"), 2u);
    EXPECT_FALSE(store.error_text);
}

// Two save failures with different consequences. When another instance was saving, the store stays
// settled and the same draft can be sent again. When the file changed elsewhere, what the store
// holds is outdated, so drafts are refused until a load succeeds.
TEST_F(PreferencesStore, ChangedElsewhereNeedsALoadOtherInstanceSavingDoesNot) {
    open_settled();
    ASSERT_TRUE(save_preferences(store, draft()).ok());
    workers.answer(failure(PreferencesError::other_instance_saving()));
    ASSERT_TRUE(poll_preferences_worker(store));
    EXPECT_TRUE(store.settled);
    // The failed save carried a draft, so it does not count as a failed usage save.
    EXPECT_FALSE(usage_save_failed(store));
    ASSERT_TRUE(save_preferences(store, draft()).ok());  // retried directly

    workers.answer(failure(PreferencesError::changed_elsewhere()));
    ASSERT_TRUE(poll_preferences_worker(store));
    EXPECT_FALSE(store.settled);
    EXPECT_EQ(store.error_text, "Preferences changed in another instance. Reload before saving.");
    EXPECT_EQ(save_preferences(store, draft()).error(), kPreferencesNotSettledText);
    record_command_use(store, "dev", "A");  // counted, but not saved while unsettled
    EXPECT_EQ(workers.saves.size(), 2u);

    // Retry on an unsettled store loads; the load's success saves the waiting counts.
    retry_usage_save(store);
    // The first load came from opening the store and the second from the retry.
    EXPECT_EQ(workers.loads, 2);
    workers.answer(stored_with({profile("dev", {"A", "B", "C", "D"})}));
    ASSERT_TRUE(poll_preferences_worker(store));
    ASSERT_EQ(workers.saves.size(), 3u);
    EXPECT_EQ(usage_count(workers.saves[2].recorded_usage, "dev", "A"), 1u);
}

// A worker that vanishes during a save leaves it unknown whether the file was written. The store
// therefore asks for a reload, and the count in flight goes back to pending.
TEST_F(PreferencesStore, ALostWorkerUnsettlesTheStore) {
    open_settled();
    record_command_use(store, "dev", "D");
    workers.lose_worker();
    ASSERT_TRUE(poll_preferences_worker(store));
    EXPECT_FALSE(store.worker);
    EXPECT_FALSE(store.settled);
    EXPECT_EQ(store.error_text,
              "The preferences worker stopped unexpectedly. Reload preferences before saving.");
    EXPECT_EQ(pending("D"), 1u);
}

TEST_F(PreferencesStore, AWorkerThatCannotStartLeavesTheStoreAsItWas) {
    // The refused load leaves no worker and an unsettled store, and a later load can be started
    // normally.
    workers.refuse_start = "Resource temporarily unavailable";
    open_preferences_store(store);
    EXPECT_EQ(store.error_text,
              "Could not start the preferences worker: Resource temporarily unavailable");
    EXPECT_FALSE(store.worker);
    EXPECT_FALSE(store.settled);

    workers.refuse_start.reset();
    ASSERT_TRUE(start_preferences_load(store).ok());
    workers.answer(stored_with({profile("dev", {"A"})}));
    ASSERT_TRUE(poll_preferences_worker(store));
    workers.refuse_start = "no threads";
    // Without a draft this asks for a usage-only save. The reason is returned to the caller, and
    // no worker may be left behind that a poll would wait for.
    ASSERT_TRUE(start_preferences_save(store, std::nullopt).error().ends_with("no threads"));
    EXPECT_FALSE(store.worker);
}

TEST_F(PreferencesStore, SavingADraftDropsCountsOfDeletedProfiles) {
    open_preferences_store(store);
    workers.answer(stored_with({profile("dev", {"A"}), profile("old", {"X"})}));
    ASSERT_TRUE(poll_preferences_worker(store));
    // Uses recorded from here on stay pending, so they are still waiting when the answer arrives
    // without the "old" profile.
    ASSERT_TRUE(save_preferences(store, draft()).ok());  // keeps the worker busy
    record_command_use(store, "old", "X");
    record_command_use(store, "dev", "A");

    workers.answer(stored_with({profile("dev", {"A"})}));  // "old" was deleted
    ASSERT_TRUE(poll_preferences_worker(store));
    ASSERT_EQ(workers.saves.size(), 2u);
    // The use of "old" is dropped before the next request is built, and only the one for "dev" is
    // sent.
    EXPECT_EQ(workers.saves[1].recorded_usage, (CommandUsage{{"dev", {{"A", 1}}}}));
    EXPECT_EQ(store.shortcuts.count("old"), 0u);
}

TEST_F(PreferencesStore, CountsOnlyLibraryCommandsOfTheProfile) {
    open_settled();
    ASSERT_TRUE(save_preferences(store, draft()).ok());  // keep the counts pending
    // The text ends in an em space, which is trimmed like the leading blanks, so it matches B. The
    // calls after it count nothing: the match is case-sensitive, "B B" is no command of the
    // profile, no profile has the id "other", and a lone FF byte is not valid UTF-8.
    record_command_use(store, "dev", "  B\xE2\x80\x83");
    record_command_use(store, "dev", "b");
    record_command_use(store, "dev", "B B");
    record_command_use(store, "other", "B");
    record_command_use(store, "dev", "\xFF");
    EXPECT_EQ(store.pending_usage, (CommandUsage{{"dev", {{"B", 1}}}}));
}

// With no path there is no file to disagree with, so the store stays settled and loads and saves
// complete at once without a worker. Opening reports the missing directory, and a later load
// clears that message.
TEST_F(PreferencesStore, WithoutAConfigurationFolderEverythingStaysInMemory) {
    workers.folder.reset();
    open_preferences_store(store);
    EXPECT_EQ(store.error_text, "The operating system configuration directory is unavailable.");
    EXPECT_TRUE(store.settled);
    EXPECT_EQ(workers.loads, 0);

    ASSERT_TRUE(start_preferences_load(store).ok());
    EXPECT_FALSE(store.error_text);
    EXPECT_EQ(workers.loads, 0);

    Preferences with_device = draft();
    with_device.device_profiles.push_back(profile("dev", {"A", "B"}));
    ASSERT_TRUE(save_preferences(store, with_device).ok());
    EXPECT_FALSE(store.worker);
    EXPECT_EQ(store.stored->preferences, with_device);
    // Nothing was read or written, so there are no file bytes to remember.
    EXPECT_FALSE(store.stored->loaded_bytes);

    record_command_use(store, "dev", "B");
    // The use goes straight into the stored counts, since no save will follow to move it there.
    EXPECT_TRUE(store.pending_usage.empty());
    EXPECT_EQ(usage_count(store.stored->command_usage, "dev", "B"), 1u);
    EXPECT_EQ(store.shortcuts.at("dev"), (CommandShortcuts{1, 0}));
    EXPECT_TRUE(workers.saves.empty());

    Preferences without = draft();
    // Deleting the profile must also drop its counts and its shortcuts.
    without.device_profiles.clear();
    ASSERT_TRUE(save_preferences(store, without).ok());
    EXPECT_TRUE(store.stored->command_usage.empty());
    EXPECT_TRUE(store.shortcuts.empty());
}

TEST_F(PreferencesStore, DiscardingUnsavedUsageLetsTheWindowClose) {
    open_settled();
    record_command_use(store, "dev", "D");  // in flight
    record_command_use(store, "dev", "D");  // pending
    EXPECT_TRUE(has_unsaved_usage(store));
    // Clears both layers, the count in flight as well as the pending one, although the worker is
    // still running and will answer later.
    discard_unsaved_usage(store);
    EXPECT_FALSE(has_unsaved_usage(store));
    // With both uses of D gone the ranking falls back to list order.
    EXPECT_EQ(store.shortcuts.at("dev"), (CommandShortcuts{0, 1, 2}));

    // The failed save has nothing to give back, so nothing is saved again.
    workers.answer(failure(PreferencesError::other_instance_saving()));
    ASSERT_TRUE(poll_preferences_worker(store));
    EXPECT_FALSE(has_unsaved_usage(store));
    EXPECT_EQ(workers.saves.size(), 1u);
}

// Holds at most three command indexes, ordered by the sum of saved, in-flight and pending uses. In
// "layers add up" A has 1 + 1 + 1 = 3 uses and C has 1, so the result is 0, 2 and then the unused
// B at 1. Unused commands fill the remaining places.
TEST(CommandShortcutRanking, MostUsedFirstTiesInListOrder) {
    // In the saturating row C has kMax twice and D once. Capped sums tie, so C at index 2 comes
    // first; a wrapped sum would be kMax - 1 and would put D ahead.
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const DeviceProfile abcd = profile("dev", {"A", "B", "C", "D"});
    const struct {
        const char* name;
        DeviceProfile profile;
        CommandUsage saved, in_flight, pending;
        CommandShortcuts expected;
    } cases[] = {
        {"D three times, B once",
         abcd,
         {{"dev", {{"D", 3}}}},
         {},
         {{"dev", {{"B", 1}}}},
         {3, 1, 0}},
        {"no usage", abcd, {}, {}, {}, {0, 1, 2}},
        {"layers add up",
         abcd,
         {{"dev", {{"A", 1}}}},
         {{"dev", {{"A", 1}}}},
         {{"dev", {{"C", 1}, {"A", 1}}}},
         {0, 2, 1}},
        {"ties go to the earlier command",
         abcd,
         {{"dev", {{"D", 2}, {"B", 2}, {"C", 2}}}},
         {},
         {},
         {1, 2, 3}},
        {"sums saturate",
         abcd,
         {{"dev", {{"C", kMax}}}},
         {{"dev", {{"C", kMax}}}},
         {{"dev", {{"D", kMax}}}},
         {2, 3, 0}},
        {"other profiles do not count", abcd, {{"other", {{"D", 9}}}}, {}, {}, {0, 1, 2}},
        {"two commands", profile("dev", {"A", "B"}), {}, {}, {{"dev", {{"B", 1}}}}, {1, 0}},
        {"no commands", profile("dev", {}), {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rank_command_shortcuts(c.profile, {c.saved, c.in_flight, c.pending}), c.expected);
    }
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

// The store on the real worker threads and a real file.
class PreferencesStoreOnDisk : public ::testing::Test {
  protected:
    // Uses the real launcher and redirects only the path, so the user's own preferences are not
    // touched. The callback reads folder_ through this, so stores must not outlive the fixture.
    PreferencesLauncher launcher() {
        PreferencesLauncher l = system_preferences_launcher();
        l.find_preferences_path = [this] { return folder_ / "config/preferences.json"; };
        return l;
    }
    // Joining first means the worker has finished before the single poll, so the test needs no
    // waiting loop. It expects a running worker and a successful answer.
    static void finish(PreferencesStoreState& store) {
        ASSERT_TRUE(store.worker);
        store.worker->thread.join();
        ASSERT_TRUE(poll_preferences_worker(store));
        ASSERT_FALSE(store.error_text) << *store.error_text;
    }
    testing::TempFolder folder_;
};

TEST_F(PreferencesStoreOnDisk, SavedUsageRanksAfterRestart) {
    PreferencesStoreState store = make_preferences_store(launcher());
    open_preferences_store(store);
    finish(store);
    // No file exists yet, so the load succeeds with the defaults and has no bytes to keep.
    EXPECT_FALSE(store.stored->loaded_bytes);

    Preferences draft = store.stored->preferences;
    // The profile has to be saved first, because uses count only for commands of a stored profile.
    draft.device_profiles.push_back(profile("dev", {"A", "B", "C", "D"}));
    ASSERT_TRUE(save_preferences(store, draft).ok());
    finish(store);
    record_command_use(store, "dev", "D");  // saved on its own
    finish(store);
    const auto on_disk = testing::read_whole_file(folder_ / "config/preferences.json");
    // After a save the store must hold exactly the bytes now in the file, not those of the earlier
    // load.
    EXPECT_EQ(store.stored->loaded_bytes, std::string(on_disk.begin(), on_disk.end()));

    // A second store with its own state shares only the folder, so the count it finds must have
    // come from the file.
    PreferencesStoreState restarted = make_preferences_store(launcher());
    open_preferences_store(restarted);
    finish(restarted);
    EXPECT_EQ(usage_count(restarted.stored->command_usage, "dev", "D"), 1u);
    EXPECT_EQ(restarted.shortcuts.at("dev"), (CommandShortcuts{3, 0, 1}));
}

}  // namespace
}  // namespace morvel
