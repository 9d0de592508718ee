// Capture start: the refusals and failures of both entries over fake ports and folders, and
// a whole capture on a pseudo-terminal from Connect to a finished journal.
#include "app/session/monitors/capture_start.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "app/capture/capture_test_rig.hpp"
#include "app/session/monitor_set_fixture.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "app/session/monitors/monitor_pump.hpp"
#include "platform/file.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A monitor set whose local data folder lies in a temporary XDG_DATA_HOME, with monitor 1
// open, and ports that the test scripts.
struct StartFixture {
    // Declared ahead of the set, whose environment is built from this path. Members are destroyed
    // in reverse order, so the folder also outlives the set.
    TempFolder data_home;
    MonitorSetFixture set{{{"HOME", data_home.path().string()},
                           {"XDG_DATA_HOME", (data_home.path() / "share").string()}}};
    // Passed to both start entries. Tests replace single parts of it, such as the opener, the
    // environment, the thread start or the journal's file writes, to make one chosen step fail.
    CaptureStartSystem system;
    // The last port handed out by the fake opener, and what it was opened with.
    std::shared_ptr<PortLog> port_log;
    std::string opened_path;
    platform::SerialPortSettings opened_settings;
    std::optional<PortError> open_failure;

    StartFixture() {
        set.opened();
        system.environment = set.manager.environment;
        // The opener keeps a pointer to this fixture, so the fixture has to stay where it was
        // built for as long as the opener may be called.
        system.open_port = [this](const std::string& path,
                                  const platform::SerialPortSettings& settings)
            -> Result<std::unique_ptr<platform::SerialPort>, PortError> {
            // Path and settings are noted before the failure check, so a test can see what was
            // asked for even when the open is refused. The log, in contrast, is made only for a
            // port that is really handed out, and a null log therefore means that there was none.
            opened_path = path;
            opened_settings = settings;
            if (open_failure) {
                return err(*open_failure);
            }
            port_log = std::make_shared<PortLog>();
            // The port has no scripted reads or writes. A capture on it ends by itself, so tests
            // can join the reader without asking it to stop.
            return std::unique_ptr<platform::SerialPort>(std::make_unique<ScriptedPort>(
                std::deque<ReadStep>{}, std::deque<WriteStep>{}, port_log));
        };
    }

    fs::path captures() const {
        return data_home.path() / "share" / "Morvel" / "data" / "captures";
    }
    MonitorSession& monitor(std::uint64_t id) { return set.monitor(id); }
};

// Waits for the reader thread and takes the capture's outcome.
CaptureOutcome finish_reader(MonitorSession& monitor) {
    // Joined before the slot is read, so the reader can no longer be about to leave its outcome.
    // The join waits without a limit: the caller must have stopped the reader or given it a port
    // that runs out.
    monitor.capture_drain->reader.join();
    auto outcome = monitor.capture_drain->outcome_slot->take();
    EXPECT_TRUE(outcome);
    // The check above does not leave the function, so a missing outcome needs a stand-by value
    // here; dereferencing the empty optional would be undefined behaviour.
    return outcome ? std::move(*outcome) : worker_stopped_outcome(0);
}

// The lines of the batches on the monitor's record queue until `count` came, the queue
// closed, or ten seconds passed; each batch is released from the backlog.
std::vector<std::string> drain_lines(CaptureHandle& capture, std::size_t count,
                                     std::vector<std::uint64_t>* sequences = nullptr) {
    // The count is a threshold and not a cap: whole batches are appended, so a batch of three
    // lines can answer a request for two. On a timeout or a closed queue the list comes back
    // short, and the caller's comparison fails instead of the test hanging.
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
        FramedBatch batch;
        // Waiting in short slices lets the loop look at its ten-second limit again when the device
        // is silent.
        auto status = capture.records.recv_for(100ms, batch);
        if (status == RecvStatus::Disconnected) {
            break;
        }
        if (status != RecvStatus::Received) {
            continue;
        }
        // Nothing pumps the monitor while a test takes batches straight from the queue, so the
        // backlog share of each one has to be given back here.
        release_capture_backlog(*capture.backlog, batch);
        if (sequences != nullptr) {
            // One entry for each batch, not for each line, so this list can be shorter than the
            // returned lines.
            sequences->push_back(batch.batch_sequence);
        }
        for (const auto& text : batch.text_lines) {
            lines.push_back(text);
        }
    }
    return lines;
}

std::optional<fs::path> wait_for_journal(const JournalStatus& status) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto snapshot = snapshot_journal_status(status);
        // Either result ends the wait. A failure without a path returns an empty optional, as the
        // time limit does, so callers assert on the path before they use it.
        if (snapshot.journal_path || snapshot.failure_text) {
            return snapshot.journal_path;
        }
        std::this_thread::yield();
    }
    return std::nullopt;
}

// Tries to take the exclusive lock through a newly opened file. A sidecar that cannot be opened
// counts as not free, so callers check first that it exists.
bool sidecar_is_free(const fs::path& sidecar) {
    auto file = platform::open_file(sidecar, platform::FileAccess::ReadWrite);
    return file && file->try_lock(platform::LockKind::Exclusive).ok();
}

TEST(CaptureStart, ConnectRecordsAPseudoTerminalFromDeviceToJournalAndRecordQueue) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    StartFixture f;
    // Replaces the scripted opener with the real one, so this test goes through an actual terminal
    // device, and the fixture's port log and opened path stay unset.
    f.system.open_port = platform::open_serial_port;
    MonitorSession& monitor = f.monitor(1);
    EXPECT_EQ(monitor.title, "Monitor 1");
    monitor.port_name = pty.path();
    // A value other than the default shows that the new journal takes its first record id from the
    // monitor's counter: 40 has to reappear as journal_first_id with a record count of 0.
    monitor.next_record_id = 40;
    monitor.notice = notice("Port connection failed", "an earlier attempt");

    auto started = connect_serial_port(f.set.manager, 1, f.system);
    ASSERT_TRUE(started) << (monitor.notice ? monitor.notice->text : "");
    EXPECT_TRUE(monitor.connected);
    EXPECT_EQ(monitor.connection_id, 1u);
    EXPECT_EQ(monitor.next_connection_id, 2u);
    EXPECT_EQ(monitor.capture_port_name, pty.path());
    EXPECT_EQ(monitor.connected_port_name, pty.path());
    EXPECT_FALSE(monitor.notice);
    EXPECT_FALSE(monitor.detected_device);
    ASSERT_TRUE(monitor.capture_drain && monitor.control_sender && monitor.stop_state);
    ASSERT_TRUE(monitor.journal_status);
    // The monitor, its window and the drain have to hold the same status object, not equal copies;
    // otherwise what the reader reports would reach only some of them.
    EXPECT_EQ(monitor.window_journal, monitor.journal_status);
    EXPECT_EQ(monitor.capture_drain->journal_status, monitor.journal_status);
    EXPECT_EQ(monitor.journal_first_id, 40u);
    EXPECT_EQ(monitor.journal_record_count, 0u);
    EXPECT_EQ(monitor.capture_drain->first_batch_sequence, 0u);

    // The reader creates the journal and its claimed sidecar in the captures folder.
    auto journal = wait_for_journal(*monitor.journal_status);
    // The start returns before the journal exists, since the reader thread creates it. The path
    // can be examined only after this wait.
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->parent_path(), f.captures());
    EXPECT_EQ(journal->extension(), ".mvlraw");
    fs::path sidecar = journal->string() + ".lock";
    ASSERT_TRUE(fs::exists(sidecar));
    // The claim is held while the reader runs. The same check at the end expects the opposite,
    // once the reader has finished.
    EXPECT_FALSE(sidecar_is_free(sidecar));

    // The two line endings differ on purpose. The record queue delivers both lines without their
    // endings, while the journal has to keep the bytes exactly as they came.
    ASSERT_TRUE(pty.device_write("boot\r\nready\n"));
    std::vector<std::uint64_t> sequences;
    EXPECT_EQ(drain_lines(*monitor.capture_drain, 2, &sequences),
              (std::vector<std::string>{"boot", "ready"}));
    ASSERT_FALSE(sequences.empty());
    // Only the first number is fixed. The terminal may deliver the two lines in one read or in
    // several, so the number of batches is left open.
    EXPECT_EQ(sequences.front(), 0u);
    // The command travels the other way, through the control queue and the reader to the device.
    // Its 8 bytes appear neither in the received count nor in the journal below.
    ASSERT_EQ(monitor.control_sender->try_send(CaptureControl{bytes_of("status\r\n")}),
              SendStatus::Sent);
    EXPECT_EQ(pty.device_read(8), "status\r\n");
    ASSERT_TRUE(pty.device_write("ok\n"));
    EXPECT_EQ(drain_lines(*monitor.capture_drain, 1), (std::vector<std::string>{"ok"}));

    // The stop flag first, then the rest of the stop once the reader has seen it: a reader
    // that finds its control queue closed before it looks at the flag ends with ControlClosed.
    monitor.stop_state->request_stop();
    auto outcome = finish_reader(monitor);
    request_capture_stop(monitor);
    EXPECT_FALSE(monitor.connected);
    EXPECT_FALSE(monitor.control_sender);
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
    // Counts device bytes with their line endings: "boot\r\n" is 6, "ready\n" is 6 and "ok\n" is
    // 3, which makes 15.
    EXPECT_EQ(outcome.received_bytes, 15u);

    auto frames = read_journal_frames(*journal);
    EXPECT_TRUE(frames.well_formed);
    EXPECT_EQ(frames.final_status, 1);
    std::string journaled;
    // Block borders follow from how the data arrived, so the blocks are joined and only the whole
    // byte stream is compared.
    for (const auto& block : frames.blocks) {
        journaled += block.data;
    }
    EXPECT_EQ(journaled, "boot\r\nready\nok\n");
    EXPECT_TRUE(snapshot_journal_status(*monitor.journal_status).finalized);
    EXPECT_TRUE(sidecar_is_free(sidecar));
}

TEST(CaptureStart, ConnectRefusesBeforeOpeningThePort) {
    // The setup runs on a fresh fixture whose monitor 1 already has the port "com3". An empty
    // set_notice means that the refusal must leave no notice on the monitor set.
    struct Case {
        const char* name;
        std::uint64_t id;
        std::function<void(StartFixture&)> setup;
        SessionRefusal refusal;
        std::optional<SessionNotice> set_notice;  // the monitor set's notice afterwards
    };
    using K = SessionRefusalKind;
    const Case cases[] = {
        {"window closing", 1, [](StartFixture& f) { f.set.manager.window_closing = true; },
         SessionRefusal::of(K::WindowClosing),
         waiting_notice("Window closing",
                        "Keep the application open before starting another operation.",
                        NoticeWait::of(WaitedState::WindowClose))},
        {"missing", 9, [](StartFixture&) {}, SessionRefusal::of(K::Missing),
         notice("Session unavailable", "The addressed session no longer exists.")},
        {"closing", 1, [](StartFixture& f) { f.monitor(1).close_state = MonitorDraining{}; },
         SessionRefusal::of(K::SessionClosing),
         waiting_notice("Session closing",
                        "Keep this session open before starting another operation.",
                        NoticeWait::of(WaitedState::MonitorClose, 1))},
        {"auto-detect opens the port, letter case aside", 1,
         [](StartFixture& f) {
             // Monitor 1 asks for "com3" while the pending request names "COM3". The refusal shows
             // that the two count as one port, and the notice repeats the spelling of the pending
             // request.
             set_monitor_set_pending_request(f.set.manager, PendingAutoDetect{2, "COM3"});
         },
         SessionRefusal::of(K::AutoDetectOpening),
         waiting_notice("Device connection pending",
                        "Device auto-detect is opening this port. Wait for the connection "
                        "attempt to finish.",
                        [] {
                            NoticeWait wait = NoticeWait::of(WaitedState::AutoDetectOpen);
                            wait.port_name = "COM3";
                            return wait;
                        }())},
        {"another monitor's capture owns the port", 1,
         [](StartFixture& f) {
             // An assertion that fails in here leaves only this lambda, not the test; the case
             // would then go on with a null or missing second monitor, so look at this failure
             // first.
             ASSERT_TRUE(add_monitor_session(f.set.manager));
             f.monitor(2).capture_port_name = "COM3";
         },
         SessionRefusal::port_owned(2),
         waiting_notice("Port already in use",
                        "This endpoint is still owned by session 2. Disconnect and finish its "
                        "capture first.",
                        port_owner(2, "COM3"))},
        {"the monitor's own checks", 1, [](StartFixture& f) { f.monitor(1).port_name.clear(); },
         SessionRefusal::of(K::Rejected), std::nullopt},
    };
    for (const auto& c : cases) {
        StartFixture f;
        // Set before the setup runs, because the last case clears the name again and would be
        // undone in the other order.
        f.monitor(1).port_name = "com3";
        c.setup(f);
        auto result = connect_serial_port(f.set.manager, c.id, f.system);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.refusal) << c.name;
        EXPECT_EQ(f.set.manager.notice, c.set_notice) << c.name;
        EXPECT_EQ(f.port_log, nullptr) << c.name;  // never opened
        MonitorSession& monitor = f.monitor(1);
        // The case with id 9 addresses no monitor, so its notice can be shown on the set alone;
        // monitor 1 is not expected to carry it.
        if (c.set_notice && c.id == 1) {  // the addressed monitor shows it too
            EXPECT_EQ(monitor.notice, c.set_notice) << c.name;
        }
        EXPECT_FALSE(monitor.capture_drain || monitor.connected) << c.name;
    }

    // The last row above only proves that the set stays without a notice. Here the explanation is
    // found where it belongs, on the monitor, whose port name was never filled in.
    StartFixture f;
    auto rejected = connect_serial_port(f.set.manager, 1, f.system);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(f.monitor(1).notice,
              waiting_notice("Select a port", "Select a serial port before connecting.",
                             NoticeWait::of(WaitedState::NoPortChosen, 1)));
}

TEST(CaptureStart, FailuresAfterTheChecksCloseThePortAndKeepTheMonitorAsItWas) {
    // Every case ends in the same Rejected refusal, so the notice is what tells them apart.
    // port_opened says whether the failure comes after the port was handed out, in which case the
    // start has to close it again.
    struct Case {
        const char* name;
        std::function<void(StartFixture&)> setup;
        SessionNotice notice;
        bool port_opened;
    };
    const Case cases[] = {
        {"the port does not open",
         [](StartFixture& f) {
             f.open_failure = PortError{platform::PortErrorKind::Busy, "device or resource busy"};
         },
         notice("Port connection failed",
                "Could not connect to serial port: device or resource busy."),
         false},
        {"no local data folder",
         [](StartFixture& f) { f.system.environment = fixed_environment({}); },
         notice("Capture folder unavailable",
                "Could not locate the local capture storage directory."),
         true},
        {"batch identifiers exhausted",
         [](StartFixture& f) { f.monitor(1).batch_high_water = 18'446'744'073'709'551'614ULL; },
         notice("Capture start failed",
                "Could not start capture: Capture batch identifiers exhausted."),
         true},
        {"the reader thread does not start",
         [](StartFixture& f) {
             // The stub drops the function it is given and reports an error, so no reader ever
             // runs, although everything before the thread start has succeeded.
             f.system.spawn = [](std::string,
                                 std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
                 return err(std::string("Resource temporarily unavailable"));
             };
         },
         notice("Capture start failed",
                "Could not start capture: Resource temporarily unavailable."),
         true},
    };
    for (const auto& c : cases) {
        StartFixture f;
        MonitorSession& monitor = f.monitor(1);
        monitor.port_name = "/dev/ttyUSB0";
        monitor.line.baud_rate = 9600;
        monitor.line.parity = platform::Parity::Odd;
        // Stands for the journal of an earlier capture. The check after the failure compares
        // pointers, so the monitor must still hold this very object.
        auto previous = make_journal_status();
        monitor.journal_status = previous;
        c.setup(f);

        auto result = connect_serial_port(f.set.manager, 1, f.system);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), SessionRefusal::of(SessionRefusalKind::Rejected)) << c.name;
        EXPECT_EQ(monitor.notice, c.notice) << c.name;
        EXPECT_EQ(f.opened_path, "/dev/ttyUSB0") << c.name;
        EXPECT_EQ(f.opened_settings.line.baud_rate, 9600u) << c.name;
        EXPECT_EQ(f.opened_settings.line.parity, platform::Parity::Odd) << c.name;
        EXPECT_EQ(f.opened_settings.read_timeout, 50ms) << c.name;
        if (c.port_opened) {
            ASSERT_NE(f.port_log, nullptr) << c.name;
            EXPECT_TRUE(f.port_log->closed) << c.name;
            // No read may happen on a start that fails, since bytes taken from the device would
            // have no capture to go to.
            EXPECT_EQ(f.port_log->reads, 0) << c.name;
        }
        EXPECT_EQ(monitor.journal_status, previous) << c.name;
        EXPECT_FALSE(monitor.capture_drain || monitor.control_sender || monitor.stop_state)
            << c.name;
        EXPECT_FALSE(monitor.connected || monitor.capture_port_name ||
                     monitor.connected_port_name || monitor.connection_id)
            << c.name;
        // A failed start uses up no connection id: the next successful one still gets 1.
        EXPECT_EQ(monitor.next_connection_id, 1u) << c.name;
        EXPECT_FALSE(fs::exists(f.captures())) << c.name;
    }
}

// A full disk: the journal cannot be created on the reader thread. The start fails with the
// writer's text once the monitor hears of it, nothing is left in the captures folder, the
// monitor has its earlier journal back and may connect again without a storage failure to
// resolve.
TEST(CaptureStart, AJournalThatCannotBeCreatedFailsTheStartAndLeavesNothing) {
    StartFixture f;
    // Each write fails as on a full disk, while creating folders and files still works. The start
    // therefore gets as far as the journal before it breaks.
    f.system.journal.files.write =
        [](platform::File&, std::span<const std::uint8_t>) -> Result<void, platform::SystemError> {
        return err(platform::system_error_from_code(ENOSPC));
    };
    MonitorSession& monitor = f.monitor(1);
    monitor.port_name = "/dev/ttyUSB0";
    auto previous = make_journal_status();
    monitor.journal_status = previous;
    monitor.window_journal = previous;

    // The connect itself succeeds, because the journal is created later on the reader thread. The
    // failure reaches the monitor only when it is pumped, and the join makes sure that it is there
    // by then.
    ASSERT_TRUE(connect_serial_port(f.set.manager, 1, f.system));
    monitor.capture_drain->reader.join();
    pump_monitor_session(monitor, 100, platform::system_clock());

    EXPECT_EQ(monitor.notice, notice("Capture start failed",
                                     "Could not start capture: Raw journal I/O failed: " +
                                         platform::system_error_from_code(ENOSPC).text + "."));
    // This counts as a start that failed and not as a capture that ended, so the message goes to
    // the ordinary notice and the end-of-capture notice stays empty.
    EXPECT_FALSE(monitor.capture_notice);
    EXPECT_EQ(monitor.journal_status, previous);
    EXPECT_EQ(monitor.window_journal, previous);
    EXPECT_FALSE(monitor.connected || monitor.capture_drain || monitor.connected_port_name);
    // The device is not read before the journal exists, so the failed start has taken no data that
    // would now be lost.
    EXPECT_EQ(f.port_log->reads, 0);
    // is_empty throws for a path that does not exist, so this also shows that the folder itself
    // was made and only the unfinished files are gone.
    EXPECT_TRUE(fs::is_empty(f.captures()));
    EXPECT_TRUE(check_session_can_capture(monitor)) << monitor.notice->text;
}

// A captures folder that is a link to another folder: the journal is refused before any file
// is made, and the refusal, which ends with the journal writer's own words, reads as a
// sentence.
TEST(CaptureStart, ALinkedCapturesFolderFailsTheStartWithASentence) {
    StartFixture f;
    const fs::path elsewhere = f.data_home.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Only the parent is created, as the name of the captures folder has to be free for the link.
    fs::create_directories(f.captures().parent_path());
    fs::create_directory_symlink(elsewhere, f.captures());
    MonitorSession& monitor = f.monitor(1);
    monitor.port_name = "/dev/ttyUSB0";

    ASSERT_TRUE(connect_serial_port(f.set.manager, 1, f.system));
    monitor.capture_drain->reader.join();
    pump_monitor_session(monitor, 100, platform::system_clock());

    EXPECT_EQ(monitor.notice,
              notice("Capture start failed",
                     "Could not start capture: Invalid raw journal operation: journal directory "
                     "must not be a symlink or reparse point."));
    // Looks at the folder behind the link: neither a journal nor a sidecar may have been written
    // through it.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(CaptureStart, TheLastConnectionIdIsHandedOutOnce) {
    StartFixture f;
    MonitorSession& monitor = f.monitor(1);
    monitor.port_name = "/dev/ttyUSB0";
    // Counting on from the maximum would wrap to 0 and hand out old ids again. The counter becomes
    // empty instead, which marks that no id is left.
    monitor.next_connection_id = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(connect_serial_port(f.set.manager, 1, f.system));
    EXPECT_EQ(monitor.connection_id, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(monitor.next_connection_id, std::nullopt);
    // Joins the reader before the fixture goes away. No stop is requested, since the port without
    // scripted steps ends the capture by itself.
    finish_reader(monitor);
}

TEST(CaptureStart, ADetectedDeviceStartsWithoutAReconnectPort) {
    const UsbDeviceId device{0x0403, 0x6001, "A1"};
    StartFixture f;
    MonitorSession& monitor = f.monitor(1);
    monitor.port_name = "/dev/ttyUSB9";
    // Numbering goes on from this mark, so the first batch of the new capture has to be number 7
    // and cannot be mistaken for one the monitor received before.
    monitor.batch_high_water = 7;
    monitor.notice = notice("Capture start failed", "an earlier attempt");
    // The monitor shows a recovered capture at first. Starting a live one on top marks the source
    // as mixed and drops the recovery title, which would no longer describe all of the content.
    monitor.source_notes.recovery = RecoveryOutcome::Clean;
    monitor.recovery_title = "Raw capture recovered";
    auto log = std::make_shared<PortLog>();
    // A single read is scripted. Once "hello" is delivered the next read fails, which is why the
    // outcome below is ReadFailed although no one stopped the capture.
    auto port = std::make_unique<ScriptedPort>(std::deque<ReadStep>{ReadStep::data("hello\n")},
                                               std::deque<WriteStep>{}, log);

    auto started =
        start_detected_device_capture(monitor, device, "/dev/ttyUSB0", std::move(port), f.system);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(monitor.port_name, "/dev/ttyUSB0");
    EXPECT_EQ(monitor.capture_port_name, "/dev/ttyUSB0");
    // Here the two entries differ: connect_serial_port remembers the port for a reconnect, while a
    // detected device is remembered by its USB identity. capture_port_name is set by both, as the
    // capture owns the port either way.
    EXPECT_EQ(monitor.connected_port_name, std::nullopt);
    EXPECT_EQ(monitor.detected_device, device);
    EXPECT_TRUE(monitor.connected);
    EXPECT_FALSE(monitor.notice);
    EXPECT_TRUE(monitor.source_notes.mixed_with_capture);
    EXPECT_EQ(monitor.recovery_title, std::nullopt);

    std::vector<std::uint64_t> sequences;
    EXPECT_EQ(drain_lines(*monitor.capture_drain, 1, &sequences),
              (std::vector<std::string>{"hello"}));
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{7}));
    auto outcome = finish_reader(monitor);
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::ReadFailed);
    EXPECT_TRUE(log->closed);
    auto journal = snapshot_journal_status(*monitor.journal_status).journal_path;
    ASSERT_TRUE(journal);
    // A detected device records into the same folder as a port the operator connects.
    EXPECT_EQ(journal->parent_path(), f.captures());
}

TEST(CaptureStart, AFailedDetectedDeviceStartClearsThePortAndSaysWhy) {
    const UsbDeviceId device{0x0403, 0x6001, "A1"};
    // The text is compared with the returned error, since this entry hands its reason back to the
    // caller as a plain string and not as a refusal kind.
    struct Case {
        const char* name;
        std::function<void(StartFixture&)> setup;
        const char* text;
    };
    const Case cases[] = {
        {"no local data folder",
         [](StartFixture& f) { f.system.environment = fixed_environment({}); },
         "Could not locate the local capture storage directory."},
        {"the monitor is closing",
         [](StartFixture& f) { f.monitor(1).close_state = MonitorDraining{}; },
         "Wait for the previous connection to finish disconnecting."},
    };
    for (const auto& c : cases) {
        StartFixture f;
        MonitorSession& monitor = f.monitor(1);
        monitor.port_name = "/dev/ttyUSB9";
        monitor.connected_port_name = "/dev/ttyUSB9";
        c.setup(f);
        // The test keeps its own share of the log, because the port is moved into the call and its
        // state can be seen afterwards only through this object.
        auto log = std::make_shared<PortLog>();
        auto port =
            std::make_unique<ScriptedPort>(std::deque<ReadStep>{}, std::deque<WriteStep>{}, log);
        auto started = start_detected_device_capture(monitor, device, "/dev/ttyUSB0",
                                                     std::move(port), f.system);
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error(), c.text) << c.name;
        // The name is cleared, neither set to the new port nor put back to the old one. This is
        // unlike a failed connect_serial_port, which keeps the port the operator chose.
        EXPECT_EQ(monitor.port_name, "") << c.name;
        // The call owns the port from the moment it is passed in, so it has to close it on refusal
        // too, even when the monitor is closing and no capture was tried.
        EXPECT_TRUE(log->closed) << c.name;
        EXPECT_EQ(log->reads, 0) << c.name;
        EXPECT_FALSE(monitor.capture_drain || monitor.connected || monitor.detected_device)
            << c.name;
    }
}

}  // namespace
}  // namespace morvel
