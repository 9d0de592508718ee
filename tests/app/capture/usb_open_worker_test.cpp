/*
 * Follows a USB port from the device check to the capture reader. The worker checks that the
 * wanted device is on its port, opens the port, checks again, and answers with a failure text or a
 * HandedOverPort. The first use of that object fetches the real port from the worker, which then
 * ends and drops its answer sender; tests see this as a disconnected channel. Paths that fail
 * before the hand-off can run on the test thread, but a successful fetch needs a second thread to
 * serve it.
 */
#include "app/capture/usb_open_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/capture/capture_reader.hpp"
#include "app/capture/handed_over_port.hpp"
#include "app/capture/usb_auto_detect_notices.hpp"
#include "capture_test_rig.hpp"
#include "usb_open_fakes.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;
using platform::PortErrorKind;

// Shares vendor and product id with kAdapter, so only the serial tells the two apart.
const UsbDeviceId kOther{0x0403, 0x6001, "OTHER"};

std::string text_of(const std::uint8_t* data, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(data), n);
}

// --- verify_auto_detect_device ---------------------------------------------------------

TEST(VerifyAutoDetectDevice, PassesOnlyForTheOneDeviceOnExactlyThatPort) {
    struct Case {
        const char* name;
        SerialPortEnumeration scan;
        bool cancelled;
        std::optional<std::string> failure;  // none: verified
    };
    const std::string unavailable(kAutoDetectDeviceUnavailableText);
    std::vector<Case> cases;
    cases.push_back(
        {"alone on its port", SerialPortScan{{adapter_on(kAdapterPort)}, {}}, false, std::nullopt});
    // A second adapter of the same model does not count as a duplicate, because its serial
    // differs.
    cases.push_back(
        {"beside another adapter",
         SerialPortScan{{adapter_on(kAdapterPort), adapter_on("/dev/ttyUSB1", kOther)}, {}}, false,
         std::nullopt});
    // The scan alone would pass, so the failure comes from the cancel flag. It gives the same text
    // as a missing device.
    cases.push_back(
        {"cancelled", SerialPortScan{{adapter_on(kAdapterPort)}, {}}, true, unavailable});
    cases.push_back(
        {"on another port", SerialPortScan{{adapter_on("/dev/ttyUSB1")}, {}}, false, unavailable});
    // Port names are compared exactly here, unlike port_name_key(), which ignores ASCII case.
    cases.push_back({"port name differs in case", SerialPortScan{{adapter_on("/dev/TTYUSB0")}, {}},
                     false, unavailable});
    cases.push_back({"not listed", SerialPortScan{{adapter_on("/dev/ttyUSB1", kOther)}, {}}, false,
                     unavailable});
    // adapter_on() uses kAdapter by default, so both entries claim the same identity. One of them
    // is on the right port, but the check still fails because the device is no longer unique.
    cases.push_back({"listed twice",
                     SerialPortScan{{adapter_on(kAdapterPort), adapter_on("/dev/ttyUSB1")}, {}},
                     false, unavailable});
    // The listing's own text is reported, with a period added.
    cases.push_back({"listing failed",
                     SerialPortEnumeration(err(std::string("could not read /sys/class/tty"))),
                     false, "could not read /sys/class/tty."});
    // The device is listed on the right port, yet an identity error overrules that. The text
    // already starts with the prefix, which must not be added a second time.
    cases.push_back({"identities unverified",
                     SerialPortScan{{adapter_on(kAdapterPort)},
                                    std::string(kIdentityErrorPrefix) + "no such device"},
                     false, std::string(kIdentityErrorPrefix) + "no such device."});

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CancelFlag cancel{c.cancelled};
        // The scan is held by a shared pointer so that copying the lambda copies only the pointer;
        // each call returns a fresh copy of the result.
        auto scan = std::make_shared<SerialPortEnumeration>(std::move(c.scan));
        auto verified =
            verify_auto_detect_device(cancel, kAdapter, kAdapterPort, [scan] { return *scan; });
        if (c.failure) {
            ASSERT_FALSE(verified);
            EXPECT_EQ(verified.error(), *c.failure);
        } else {
            EXPECT_TRUE(verified);
        }
    }
}

// --- run_usb_open_worker --------------------------------------------------------------

struct WorkerRig {
    // Must be owned by a shared_ptr, because system() calls shared_from_this(). The callbacks it
    // returns then keep the fake alive for as long as a worker holds them.
    std::shared_ptr<FakeUsbSystem> fake = std::make_shared<FakeUsbSystem>();
    SharedCancelFlag cancel = make_cancel_flag();
    Receiver<UsbOpenAnswer> answers;

    UsbOpenRequest request() {
        // Room for one answer lets a worker on the test thread leave it behind for answer() to
        // collect. A second request() would replace the receiver, so use one request for each rig.
        auto [tx, rx] = make_channel<UsbOpenAnswer>(1);
        answers = std::move(rx);
        platform::SerialPortSettings settings;
        // These settings are read back from last_open() to show that they reach the opener
        // unchanged.
        settings.line.baud_rate = 921600;
        settings.line.parity = platform::Parity::Even;
        return {std::move(tx), kAdapter, kAdapterPort, {kAdapterPort, settings}, cancel};
    }
    // The answer of a worker that has ended.
    std::optional<UsbOpenAnswer> answer() {
        UsbOpenAnswer a;
        // Does not wait, so a worker that is still running could look like one that gave no
        // answer.
        if (answers.try_recv(a) != RecvStatus::Received) {
            return std::nullopt;
        }
        return a;
    }
};

std::string failure_text(const std::optional<UsbOpenAnswer>& answer) {
    // The placeholder makes a missing or wrong answer show up as a text mismatch, where std::get
    // would throw.
    if (!answer || !std::holds_alternative<UsbOpenFailed>(*answer)) {
        return "<no failure>";
    }
    return std::get<UsbOpenFailed>(*answer).text;
}

// Paths that end before the hand-off run on the test thread.
TEST(RunUsbOpenWorker, FailuresAnswerOnceAndLeaveNoPortOpen) {
    {
        SCOPED_TRACE("first check fails: the port is never opened");
        WorkerRig rig;
        rig.fake->set_ports({});
        run_usb_open_worker(rig.request(), rig.fake->system());
        EXPECT_EQ(failure_text(rig.answer()), kAutoDetectDeviceUnavailableText);
        EXPECT_EQ(rig.fake->opens(), 0);
        // The request, and the sender in it, went to the worker. With the sender gone, no second
        // answer can follow.
        EXPECT_TRUE(rig.answers.senders_gone());
    }
    {
        SCOPED_TRACE("the port does not open: the library's text");
        WorkerRig rig;
        rig.fake->set_ports({adapter_on(kAdapterPort)});
        rig.fake->fail_open({PortErrorKind::Busy, "device or resource busy"});
        run_usb_open_worker(rig.request(), rig.fake->system());
        EXPECT_EQ(failure_text(rig.answer()), "device or resource busy");
        // The fake notes path and settings before it reports the error, so they can be checked
        // although the open failed.
        ASSERT_TRUE(rig.fake->last_open());
        EXPECT_EQ(rig.fake->last_open()->first, kAdapterPort);
        EXPECT_EQ(rig.fake->last_open()->second.line.baud_rate, 921600u);
        EXPECT_EQ(rig.fake->last_open()->second.line.parity, platform::Parity::Even);
    }
    {
        SCOPED_TRACE("unplugged between opening and the second check");
        WorkerRig rig;
        // The first scan finds the adapter and the second finds nothing. A count of 2 therefore
        // shows that the worker checked again after opening.
        rig.fake->set_scans(
            {[] {
                 return SerialPortEnumeration(SerialPortScan{{adapter_on(kAdapterPort)}, {}});
             },
             [] { return SerialPortEnumeration(SerialPortScan{}); }});
        run_usb_open_worker(rig.request(), rig.fake->system());
        EXPECT_EQ(failure_text(rig.answer()), kAutoDetectDeviceUnavailableText);
        EXPECT_EQ(rig.fake->scans(), 2);
        EXPECT_TRUE(rig.fake->port()->closed);
    }
    {
        SCOPED_TRACE("nobody listens any more: the opened port is closed");
        WorkerRig rig;
        rig.fake->set_ports({adapter_on(kAdapterPort)});
        auto request = rig.request();
        // With the receiver dropped beforehand, the answer cannot be delivered. The worker must
        // then close the port and return; waiting for a fetch would hang this test, as it runs on
        // the same thread.
        rig.answers.reset();
        run_usb_open_worker(std::move(request), rig.fake->system());
        EXPECT_EQ(rig.fake->opens(), 1);
        EXPECT_TRUE(rig.fake->port()->closed);
    }
}

TEST(RunUsbOpenWorker, HandsTheOpenPortToTheFirstUseOfItsHandedOverPort) {
    WorkerRig rig;
    rig.fake->set_ports({adapter_on(kAdapterPort)});
    auto worker = spawn_usb_open_worker(rig.request(), rig.fake->system());
    ASSERT_TRUE(worker);

    UsbOpenAnswer answer;
    ASSERT_EQ(rig.answers.recv_for(kWorkerDeadline, answer), RecvStatus::Received);
    ASSERT_TRUE(std::holds_alternative<UsbOpenOpened>(answer));
    // Moved out because the answer variable is used again for the next receive.
    std::unique_ptr<HandedOverPort> port = std::move(std::get<UsbOpenOpened>(answer).port);
    EXPECT_FALSE(rig.answers.senders_gone());  // the worker keeps the port until it is fetched

    std::array<std::uint8_t, 16> buffer{};
    // This first read does two things: it fetches the port from the worker, then reads the
    // greeting from it.
    auto read = port->read(buffer);
    ASSERT_TRUE(read);
    EXPECT_EQ(text_of(buffer.data(), *read), "hello\n");
    // The timed wait comes before join(), so a stuck worker fails the test here instead of
    // blocking it forever.
    ASSERT_EQ(rig.answers.recv_for(kWorkerDeadline, answer), RecvStatus::Disconnected);
    EXPECT_TRUE(worker->join().has_value());

    // From now on the port is this thread's.
    const std::string command = "ping\r\n";
    auto written = port->write(std::span(reinterpret_cast<const std::uint8_t*>(command.data()), 6));
    ASSERT_TRUE(written);
    EXPECT_TRUE(port->flush());
    EXPECT_EQ(rig.fake->port()->written, command);
    // Ownership has moved with the port, so the end of the worker did not close it; destroying the
    // wrapper does.
    EXPECT_FALSE(rig.fake->port()->closed);
    port.reset();
    EXPECT_TRUE(rig.fake->port()->closed);
}

TEST(RunUsbOpenWorker, ClosesThePortWhenTheHandedOverPortIsDroppedUnused) {
    WorkerRig rig;
    rig.fake->set_ports({adapter_on(kAdapterPort)});
    auto worker = spawn_usb_open_worker(rig.request(), rig.fake->system());
    ASSERT_TRUE(worker);

    UsbOpenAnswer answer;
    ASSERT_EQ(rig.answers.recv_for(kWorkerDeadline, answer), RecvStatus::Received);
    // Assigning the other alternative destroys the one that held the port, so the waiting worker
    // learns that no request will come.
    answer = UsbOpenFailed{};  // drops the HandedOverPort
    ASSERT_EQ(rig.answers.recv_for(kWorkerDeadline, answer), RecvStatus::Disconnected);
    EXPECT_TRUE(worker->join().has_value());
    EXPECT_TRUE(rig.fake->port()->closed);
    // Zero reads show that the port was closed without being used.
    EXPECT_EQ(rig.fake->port()->reads, 0);
}

// --- HandedOverPort ---------------------------------------------------------------------

TEST(HandedOverPort, HandOffFailuresAreReadErrorsAndOnlyTheFirstCallAsks) {
    std::array<std::uint8_t, 4> buffer{};
    {
        SCOPED_TRACE("the worker is gone before the first read");
        UsbPortHandoff handoff = make_usb_port_handoff();
        // Dropping the request receiver stands in for a worker that ended early, so the first call
        // fails without waiting.
        handoff.requests.reset();
        auto first = handoff.port->read(buffer);
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error(), (platform::PortError{PortErrorKind::Other,
                                                      "USB open worker stopped before handoff."}));
        // The cause is reported once. Later calls give a fixed text, so a caller that needs the
        // cause must keep the first error.
        auto second = handoff.port->read(buffer);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().message, "USB port handoff failed.");
        EXPECT_EQ(second.error().kind, PortErrorKind::Other);
    }
    {
        SCOPED_TRACE("the worker drops the reply without a port");
        UsbPortHandoff handoff = make_usb_port_handoff();
        std::thread worker([requests = std::move(handoff.requests)]() mutable {
            UsbPortHandoffRequest request;
            requests.recv(request);  // the reply sender goes with the request
        });
        // A write triggers the hand-off just as a read does, and waits until the worker drops the
        // reply sender.
        auto first = handoff.port->write(std::span<const std::uint8_t>(buffer));
        // Joined before the assertions, because a failing ASSERT returns from the test and
        // destroying a joinable std::thread ends the program.
        worker.join();
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error().message, "The USB port could not be transferred.");
        auto flushed = handoff.port->flush();
        ASSERT_FALSE(flushed);
        EXPECT_EQ(flushed.error().message, "USB port handoff failed.");
    }
}

// The real capture reader over a handed-over port: bytes flow as from any port, and a failed
// hand-off ends the capture as a read failure with the hand-off's text.
TEST(HandedOverPort, FeedsTheCaptureReaderOrEndsItWithTheHandOffText) {
    {
        CaptureRig rig("handoff-ok");
        UsbPortHandoff handoff = make_usb_port_handoff();
        auto log = std::make_shared<PortLog>();
        // The port is served from a second thread because the capture below runs on this one and
        // asks for the port at its first use.
        std::thread worker([requests = std::move(handoff.requests), log]() mutable {
            serve_usb_port_handoff(requests, std::make_unique<ScriptedPort>(
                                                 std::deque<ReadStep>{ReadStep::data("up\n")},
                                                 std::deque<WriteStep>{}, log));
        });
        rig.job.port = std::move(handoff.port);
        run_detected_device_capture(std::move(rig.job));
        worker.join();
        // The capture has returned by now, so its output is complete: the bytes "up\n" make one
        // batch with the single line "up".
        auto batches = rig.drain();
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(texts_of(batches[0]), std::vector<std::string>{"up"});
        auto outcome = rig.outcome_slot->take();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->stop_reason.message, kCaptureEndOfStream);
        EXPECT_TRUE(log->closed);
    }
    {
        CaptureRig rig("handoff-gone");
        UsbPortHandoff handoff = make_usb_port_handoff();
        // No thread is needed here, since a request without a receiver fails at once.
        handoff.requests.reset();
        rig.job.port = std::move(handoff.port);
        CaptureOutcome outcome = rig.run();
        // The reader keeps both text and error kind, so a failed hand-off is not mistaken for the
        // end of the stream.
        EXPECT_EQ(outcome.stop_reason,
                  CaptureStopReason::read_failed("USB open worker stopped before handoff.",
                                                 PortErrorKind::Other));
    }
}

}  // namespace
}  // namespace morvel
