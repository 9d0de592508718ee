/*
 * Checks what the program does around its window: decoding the embedded icon into RGBA pixels, and
 * running the window through run_main. The window runner and the updater's start are passed in as
 * callables, so the tests open no window and start no process. The runner receives the options and
 * a sender. A hand-off sent there reaches the updater callable only if the runner then returns
 * without an error.
 */
#include "app/shell/run_main.hpp"

#include <gtest/gtest.h>

#include "app/shell/window_icon.hpp"

namespace morvel {
namespace {

TEST(WindowIcon, EmbeddedPngDecodesTo256By256Rgba) {
    auto icon = decode_png_rgba(window_icon_png());
    ASSERT_TRUE(icon.ok()) << icon.error();
    EXPECT_EQ(icon->width, 256);
    EXPECT_EQ(icon->height, 256);
    ASSERT_EQ(icon->pixels.size(), 256u * 256u * 4u);
    // Transparent corners, an opaque middle.
    EXPECT_EQ(icon->pixels[3], 0);
    // Pixels are stored row by row with four bytes each, alpha last. Row 128, column 128 is pixel
    // 32896, whose alpha is byte 131587.
    EXPECT_EQ(icon->pixels[(128u * 256u + 128u) * 4u + 3u], 255);
}

TEST(WindowIcon, DamagedPngIsAnError) {
    auto png = window_icon_png();
    // A PNG's signature and header chunk take 33 bytes, so a cut at 40 keeps the image size
    // readable and loses the pixel data.
    std::vector<unsigned char> cut(png.begin(), png.begin() + 40);
    auto icon = decode_png_rgba(cut);
    ASSERT_FALSE(icon.ok());
    // Only the beginning is compared, since the rest of the text comes from the decoder.
    EXPECT_EQ(icon.error().rfind("could not decode the icon image: ", 0), 0u) << icon.error();
    EXPECT_FALSE(decode_png_rgba({}).ok());
}

TEST(RunMain, RunsTheWindowOnceWithTheProgramsOptions) {
    int runs = 0;
    NativeOptions seen;
    bool had_sender = false;
    auto result = run_main([&](const NativeOptions& options, Sender<UpdateHandoff> sender) {
        ++runs;
        seen = options;
        // Has to be asked inside the runner, while run_main still holds the receiving end.
        had_sender = sender.valid() && !sender.receiver_gone();
        return Result<void, std::string>();
    });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(had_sender);
    EXPECT_EQ(seen.title, "Morvel");
    EXPECT_EQ(seen.app_name, "Morvel");
    EXPECT_EQ(seen.inner_size, (InnerSize{1200, 800}));
    EXPECT_EQ(seen.min_inner_size, (InnerSize{800, 600}));
    EXPECT_FALSE(seen.persist_runner_storage);
    EXPECT_EQ(seen.icon.width, 256);
    EXPECT_EQ(seen.icon.height, 256);
    EXPECT_EQ(seen.icon.pixels.size(), 256u * 256u * 4u);
}

// The hand-off is accepted by the channel, yet the updater must not start: a window that failed
// takes precedence over an update that was prepared.
TEST(RunMain, RunnerErrorIsReturnedEvenAfterAHandoffWasSent) {
    int launches = 0;
    auto result = run_main([](const NativeOptions&, Sender<UpdateHandoff> sender) {
        EXPECT_EQ(sender.try_send(UpdateHandoff{}), SendStatus::Sent);
        return Result<void, std::string>(
            err(std::string("could not create the window and its OpenGL context")));
    }, [&](UpdateHandoff) { ++launches; });
    EXPECT_EQ(launches, 0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "could not create the window and its OpenGL context");
}

TEST(RunMain, HandoffChannelTakesAValueSentDuringTheRun) {
    // The window's on-exit step may send the prepared hand-off; the channel must accept it
    // while run_main still holds the receiving end, and the updater starts with it once.
    SendStatus status = SendStatus::Disconnected;
    std::vector<std::string> launched;
    auto result = run_main(
        [&](const NativeOptions&, Sender<UpdateHandoff> sender) {
            UpdateHandoff handoff;
            handoff.sha256 = "ab";
            status = sender.try_send(std::move(handoff));
            return Result<void, std::string>();
        },
        [&](UpdateHandoff handoff) { launched.push_back(handoff.sha256); });
    EXPECT_TRUE(result.ok());
    // The status starts as Disconnected, so this also fails if the runner was never called.
    EXPECT_EQ(status, SendStatus::Sent);
    EXPECT_EQ(launched, std::vector<std::string>{"ab"});
}

// A run that ends well without sending anything is the ordinary exit, and an empty channel is no
// error.
TEST(RunMain, NoHandoffStartsNoUpdater) {
    int launches = 0;
    auto result = run_main([](const NativeOptions&, Sender<UpdateHandoff>) {
        return Result<void, std::string>();
    }, [&](UpdateHandoff) { ++launches; });
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(launches, 0);
}

}  // namespace
}  // namespace morvel
