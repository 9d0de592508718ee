/*
 * Checks how a monitor session takes in what its autosave worker reports: which flags a reply
 * raises or lowers, which payloads stay unsaved and what notice the user sees. A table of single
 * replies goes straight to apply_autosave_reply, each on a fresh session. The other tests mostly
 * start a worker through send_autosave_command and then apply either a counted number of replies
 * or whatever apply_autosave_replies finds. Some of those workers are held, with a body that never
 * runs, so that the channel can fill or the worker can vanish; one is real and writes to a full
 * device. The session carries all state between the steps, so the order of sends, flag changes and
 * applies matters.
 */
#include "app/session/monitors/autosave_replies.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/session/autosave/autosave_export.hpp"
#include "app/session/monitors/autosave_control.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using morvel::testing::TempFolder;

SessionNotice replies_error_notice(const std::string& title, const std::string& text) {
    // SessionNotice takes the text before the title, the reverse of this helper's parameters. The
    // final true marks an error; the notice of a successful export below has false there.
    return SessionNotice{text, title, true};
}

TEST(AutosaveReplies, EachReplySettlesItsFlags) {
    // One reply applied to one session. An empty before is allowed because the loop tests it
    // first; check has no such test and must be set, since calling an empty std::function throws.
    struct Case {
        const char* name;
        std::function<void(MonitorSession&)> before;
        AutosaveReply reply;
        std::function<void(const MonitorSession&)> check;
    };
    const AutosaveWrite line{"a\n", 5};
    const Case cases[] = {
        {"opened",
         {},
         AutosaveOpened{"/logs/M_1.log", 3},
         [](const MonitorSession& m) {
             EXPECT_EQ(m.current_log, std::filesystem::path("/logs/M_1.log"));
             EXPECT_EQ(m.next_log_number, 3u);
             EXPECT_EQ(m.bytes_in_file, 0u);
         }},
        {"progress",
         {},
         AutosaveProgress{7, 2, 40},
         [](const MonitorSession& m) {
             // The first two numbers of the reply become the last-written pair and the third, 40,
             // becomes the byte count of the current file.
             EXPECT_EQ(m.last_written, (AutosaveLastWritten{7, 2}));
             EXPECT_EQ(m.bytes_in_file, 40u);
         }},
        {"finalize done", [](MonitorSession& m) { m.autosave_finalize_pending = true; },
         AutosaveFinalizeDone{},
         [](const MonitorSession& m) { EXPECT_FALSE(m.autosave_finalize_pending); }},
        {"exported",
         [&](MonitorSession& m) {
             m.autosave_export_pending = true;
             // The reply counts payloads from the front of the list. With three held and 2
             // exported, the first two go and the third stays, which is the "1 unsaved payloads
             // remain" of the notice. The first and third are equal, so the survivor is told apart
             // from the second one by its 0 confirmed bytes.
             m.unsaved_payloads = {{line, 0}, {line, 1}, {line, 0}};
         },
         AutosaveUnsavedExported{"/r/out.json", 2},
         [&](const MonitorSession& m) {
             EXPECT_FALSE(m.autosave_export_pending);
             EXPECT_EQ(m.unsaved_payloads, (std::vector<UnsavedPayload>{{line, 0}}));
             EXPECT_EQ(m.autosave_notice,
                       (SessionNotice{"Recovery saved to /r/out.json. Disable and re-enable "
                                      "autosave to restart; 1 unsaved payloads remain.",
                                      "Recovery export saved", false}));
         }},
        {"exported more than held",
         [&](MonitorSession& m) {
             // The count in the reply can exceed what the session holds: 9 exported against 1 held
             // must empty the list, not erase past its end.
             m.unsaved_payloads = {{line, 0}};
         },
         AutosaveUnsavedExported{"/r/out.json", 9},
         [](const MonitorSession& m) { EXPECT_TRUE(m.unsaved_payloads.empty()); }},
        {"failed start", [](MonitorSession& m) { m.autosave_active = true; },
         AutosaveFailed{AutosaveStart{}, "Permission denied", 0,
                        AutosaveFailureKind::FileUnavailable},
         [](const MonitorSession& m) {
             // A start that fails turns autosave off as well as blocking it, and the notice
             // repeats the system's reason and the confirmed byte count, here 0.
             EXPECT_FALSE(m.autosave_active);
             EXPECT_TRUE(m.autosave_blocked);
             EXPECT_EQ(
                 m.autosave_notice,
                 replies_error_notice("Autosave file unavailable",
                                      "Autosave file unavailable: Permission denied. Confirmed "
                                      "partial bytes: 0."));
         }},
        {"failed write",
         [&](MonitorSession& m) {
             m.unsaved_payloads = {{line, 0}};
         },
         AutosaveFailed{AutosaveWrite{"hello\n", 6}, "No space left on device", 4,
                        AutosaveFailureKind::WriteFailed},
         [&](const MonitorSession& m) {
             // The payload that could not be written joins the end of the list, behind what was
             // already unsaved, so the write order is kept. It carries the 4 bytes the worker
             // confirmed out of the 6 in "hello\n".
             EXPECT_EQ(m.unsaved_payloads,
                       (std::vector<UnsavedPayload>{{line, 0}, {{"hello\n", 6}, 4}}));
             EXPECT_EQ(
                 m.autosave_notice,
                 replies_error_notice("Autosave write failed",
                                      "Autosave write failed: No space left on device. Confirmed "
                                      "partial bytes: 4."));
         }},
        {"failed export", [](MonitorSession& m) { m.autosave_export_pending = true; },
         AutosaveFailed{AutosaveExportUnsaved{}, "File exists", 0,
                        AutosaveFailureKind::ExportFailed},
         [](const MonitorSession& m) {
             EXPECT_FALSE(m.autosave_export_pending);
             EXPECT_EQ(m.autosave_notice->title, "Recovery export failed");
         }},
        {"failed finalize",
         [](MonitorSession& m) {
             // A failed sync must settle both flags: leaving the finalize flag raised would keep
             // the session waiting for a reply that has already come.
             m.autosave_active = true;
             m.autosave_finalize_pending = true;
         },
         AutosaveFailed{AutosaveFinalize{}, "Input/output error", 0,
                        AutosaveFailureKind::SyncFailed},
         [](const MonitorSession& m) {
             EXPECT_FALSE(m.autosave_active);
             EXPECT_FALSE(m.autosave_finalize_pending);
             EXPECT_EQ(m.autosave_notice->title, "Autosave sync failed");
         }},
        {"finished",
         [](MonitorSession& m) {
             m.autosave_active = true;
             m.autosave_shutdown_requested = true;
         },
         AutosaveFinished{},
         [](const MonitorSession& m) {
             EXPECT_TRUE(m.autosave_finished);
             EXPECT_FALSE(m.autosave_active);
             // A finish without an error leaves the finalize flag raised, although the setup above
             // never raised it. The full-disk test below shows a later apply_autosave_replies
             // lowering it when the ended worker is released.
             EXPECT_TRUE(m.autosave_finalize_pending);
             EXPECT_FALSE(m.autosave_blocked);
         }},
        {"finished after a failed sync",
         {},
         AutosaveFinished{std::string("Input/output error")},
         [](const MonitorSession& m) {
             // With an error the finish settles at once the other way round: nothing is left
             // pending, autosave is blocked and the reason is shown.
             EXPECT_FALSE(m.autosave_finalize_pending);
             EXPECT_TRUE(m.autosave_blocked);
             EXPECT_EQ(m.autosave_notice,
                       replies_error_notice("Autosave finalization failed",
                                            "Autosave finalization failed: Input/output error."));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorSession monitor;
        if (c.before) {
            c.before(monitor);
        }
        apply_autosave_reply(monitor, c.reply);
        c.check(monitor);
    }
}

// A spawn that keeps the worker's body without running it, so the channel fills up; dropping
// the bodies ends the "worker".
struct HeldReplyWorkers {
    std::vector<std::function<void()>> bodies;
    AutosaveSystem system() {
        AutosaveSystem s;
        // The lambda keeps a pointer to this object, so it must outlive any system it handed out.
        // The thread that is returned has an empty body and ends by itself; the real body, with
        // the channel ends it owns, lives on in bodies until that is cleared.
        s.spawn = [this](std::string, std::function<void()> body) {
            bodies.push_back(std::move(body));
            return spawn_worker("held", [] {});
        };
        return s;
    }
};

TEST(AutosaveReplies, APendingCommandWaitsForRoomAndFallsBackToUnsavedWhenTheWorkerEnds) {
    // Without a link the command stays pending.
    MonitorSession unlinked;
    unlinked.pending_command = AutosaveWrite{"a\n", 1};
    apply_autosave_replies(unlinked);
    EXPECT_EQ(unlinked.pending_command, AutosaveCommand(AutosaveWrite{"a\n", 1}));
    EXPECT_TRUE(unlinked.autosave_blocked);
    EXPECT_EQ(
        unlinked.autosave_notice,
        replies_error_notice("Autosave worker unavailable",
                             "Autosave worker is unavailable; pending data remains in memory."));

    HeldReplyWorkers held;
    MonitorSession monitor;
    // This sends one command more than the channel holds. With nobody receiving, ids 0 to 63 fill
    // its 64 places and id 64 becomes the pending command; the send still reports success, because
    // the command was kept. The literal 64 in the checks below depends on that capacity.
    for (std::uint64_t id = 0; id <= kAutosaveChannelCapacity; ++id) {
        ASSERT_TRUE(send_autosave_command(monitor, AutosaveWrite{"a\n", id}, held.system()));
    }
    ASSERT_TRUE(monitor.pending_command);
    // Still full: it stays pending across frames.
    apply_autosave_replies(monitor);
    apply_autosave_replies(monitor);
    EXPECT_EQ(monitor.pending_command, AutosaveCommand(AutosaveWrite{"a\n", 64}));
    EXPECT_FALSE(monitor.autosave_blocked);

    // The worker ends: the pending payload is kept as unsaved.
    monitor.autosave_finalize_pending = true;
    // Destroying the body closes the receiving end, so the next apply finds the channel
    // disconnected instead of full and has to give up on the pending command.
    held.bodies.clear();
    apply_autosave_replies(monitor);
    // The command moves from pending to unsaved with 0 confirmed bytes, since it never reached the
    // worker. The finalize flag raised above drops too, as no reply can settle it any more.
    EXPECT_FALSE(monitor.pending_command);
    EXPECT_EQ(monitor.unsaved_payloads,
              (std::vector<UnsavedPayload>{{AutosaveWrite{"a\n", 64}, 0}}));
    EXPECT_TRUE(monitor.autosave_blocked);
    EXPECT_FALSE(monitor.autosave_finalize_pending);
    EXPECT_EQ(
        monitor.autosave_notice,
        replies_error_notice("Autosave worker stopped",
                             "Autosave worker ended before queued work completed. Unsaved payloads "
                             "remain in memory; export unsaved payloads before closing."));
}

// Applies the next n replies of the monitor's worker as they arrive.
void apply_next_replies(MonitorSession& monitor, int n) {
    // Each reply is awaited for up to 20 seconds, so a silent worker fails the test instead of
    // hanging it. The replies bypass apply_autosave_replies, which would also deal with a pending
    // command or an ended worker. A failed ASSERT leaves this helper alone; the calling test
    // carries on.
    for (int i = 0; i < n; ++i) {
        AutosaveReply reply;
        ASSERT_EQ(monitor.autosave_link->replies.recv_for(std::chrono::seconds(20), reply),
                  RecvStatus::Received);
        apply_autosave_reply(monitor, std::move(reply));
    }
}

TEST(AutosaveReplies, AFullDiskKeepsEveryPayloadExportable) {
    TempFolder folder;
    AutosaveSystem system;
    // The opener ignores the requested path and opens /dev/full, a Linux device that opens
    // normally but fails writes with "No space left on device". The start therefore succeeds and
    // the first write is what fails.
    system.opener = [](const std::filesystem::path&,
                       std::uint32_t number) -> Result<OpenedLog, platform::SystemError> {
        auto file = platform::open_file("/dev/full", platform::FileAccess::ReadWrite);
        if (!file) {
            return err(file.error());
        }
        return OpenedLog{"/dev/full", file_log_sink(std::move(file).value(), "/dev"), number + 1};
    };
    MonitorSession monitor;
    monitor.autosave_path = folder / "Morvel.log";
    ASSERT_TRUE(restart_session_autosave(monitor, system));
    // Both writes are sent before any reply is read, so the second is already accepted when the
    // session learns that the first one failed.
    ASSERT_TRUE(send_autosave_command(monitor, AutosaveWrite{"first\n", 1}, system));
    ASSERT_TRUE(send_autosave_command(monitor, AutosaveWrite{"second\n", 2}, system));

    apply_next_replies(monitor, 2);  // Opened, then the first write's failure
    EXPECT_EQ(monitor.current_log, std::filesystem::path("/dev/full"));
    EXPECT_TRUE(monitor.autosave_blocked);
    EXPECT_EQ(
        monitor.autosave_notice,
        replies_error_notice("Autosave write failed",
                             "Autosave write failed: No space left on device. Confirmed partial "
                             "bytes: 0."));
    // After a failure the worker refuses further writes without trying them, yet it answers each
    // with a failure of its own. That answer is how "second\n" gets back to the session and onto
    // the unsaved list.
    apply_next_replies(monitor, 1);
    EXPECT_EQ(
        monitor.autosave_notice,
        replies_error_notice("Autosave write failed",
                             "Autosave write failed: Autosave requires an explicit restart after "
                             "failure. Confirmed partial bytes: 0."));
    const std::vector<UnsavedPayload> unsaved{{{"first\n", 1}, 0}, {{"second\n", 2}, 0}};
    EXPECT_EQ(monitor.unsaved_payloads, unsaved);

    // No restart while payloads are unsaved; the export takes them.
    EXPECT_FALSE(restart_session_autosave(monitor, system));
    const auto target = folder / "recovery.json";
    ASSERT_TRUE(send_autosave_command(monitor, AutosaveExportUnsaved{target, unsaved}, system));
    // Raised by hand so that the check after the reply shows the export settling it. The exported
    // list equals the held one, so the reply's count empties it.
    monitor.autosave_export_pending = true;
    apply_next_replies(monitor, 1);
    EXPECT_TRUE(monitor.unsaved_payloads.empty());
    EXPECT_FALSE(monitor.autosave_export_pending);
    EXPECT_EQ(monitor.autosave_notice->title, "Recovery export saved");
    const auto bytes = morvel::testing::read_whole_file(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), unsaved_export_document(unsaved));

    // The close shuts the worker down; the device cannot be flushed, which the notice says.
    ASSERT_TRUE(send_autosave_command(monitor, AutosaveShutdown{}, system));
    monitor.autosave_shutdown_requested = true;
    monitor.autosave_finalize_pending = true;
    apply_next_replies(monitor, 1);
    EXPECT_TRUE(monitor.autosave_finished);
    EXPECT_EQ(monitor.autosave_notice->title, "Autosave finalization failed");
    // The finish reply marks the session finished but does not release the link. Joining first
    // makes sure that the thread has ended, so the apply that follows can drop the link and clear
    // the shutdown flags without depending on timing.
    monitor.autosave_link->worker.join();
    apply_autosave_replies(monitor);
    EXPECT_FALSE(monitor.autosave_link);
    EXPECT_FALSE(monitor.autosave_shutdown_requested);
    EXPECT_FALSE(monitor.autosave_finalize_pending);
}

TEST(AutosaveReplies, AWorkerThatStopsWithoutFinishedBlocksAutosave) {
    HeldReplyWorkers held;
    MonitorSession monitor;
    ASSERT_TRUE(send_autosave_command(monitor, AutosaveSetLimit{2}, held.system()));
    // Autosave is marked active by hand, so the check below shows the loss of the worker switching
    // it off. No command is pending here, which is why the notice differs from that of the
    // full-channel test.
    monitor.autosave_active = true;
    held.bodies.clear();  // the reply sender goes with the body
    monitor.autosave_link->worker.join();
    apply_autosave_replies(monitor);
    EXPECT_TRUE(monitor.autosave_blocked);
    EXPECT_FALSE(monitor.autosave_active);
    EXPECT_EQ(
        monitor.autosave_notice,
        replies_error_notice("Autosave worker stopped",
                             "Autosave worker stopped unexpectedly. Export logs before closing."));
    // Released, so that the unsaved payloads can still be exported through a new worker.
    EXPECT_FALSE(monitor.autosave_link);
}

// An export of unsaved payloads that was on its way when the worker died is over: the
// payloads stay, and exporting them again starts a new worker.
TEST(AutosaveReplies, AnExportCutShortByTheWorkersDeathCanBeDoneAgain) {
    HeldReplyWorkers held;
    MonitorSession monitor;
    // The list must not be empty, or the size check after the worker's death would prove nothing
    // about payloads being kept.
    monitor.unsaved_payloads.push_back(UnsavedPayload{AutosaveWrite{}, 0});
    ASSERT_TRUE(send_autosave_command(
        monitor, AutosaveExportUnsaved{"recovery.json", monitor.unsaved_payloads}, held.system()));
    monitor.autosave_export_pending = true;
    held.bodies.clear();
    monitor.autosave_link->worker.join();
    apply_autosave_replies(monitor);
    EXPECT_FALSE(monitor.autosave_export_pending);
    EXPECT_EQ(monitor.unsaved_payloads.size(), 1u);
    ASSERT_TRUE(send_autosave_command(
        monitor, AutosaveExportUnsaved{"recovery.json", monitor.unsaved_payloads}, held.system()));
    // The bodies were cleared above, so a count of one means that the second send spawned a fresh
    // worker and did not reuse the dead link.
    EXPECT_EQ(held.bodies.size(), 1u);
}

}  // namespace
}  // namespace morvel
