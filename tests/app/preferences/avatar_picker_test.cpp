/*
 * Builds small images in memory, encodes them with stb_image_write and feeds the bytes to the
 * avatar picker, which answers either with 96 × 96 RGBA pixels or with a refusal text. Both
 * encoders collect their output in one shared buffer, so they must not run at the same time. The
 * later tests put the same kind of bytes on disk to exercise the file checks, then drive the
 * worker thread through scripted dialogs, where the choice has to be made before the thread is
 * joined.
 */
#include "app/preferences/avatar_picker.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "app/session/scripted_file_dialogs.hpp"
#include "platform/temp_folder.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace morvel {
namespace {

using testing::TempFolder;

// Cleared before each encode and returned by copy, so an earlier result stays valid when the next
// image is encoded.
std::vector<std::uint8_t> encoded;
// The encoder may hand over one image in several pieces, hence the insertion at the end.
void append(void*, void* data, int size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    encoded.insert(encoded.end(), bytes, bytes + size);
}

// A w × h RGBA image whose pixel (x, y) is red x, green y, blue 7 and alpha `alpha`.
std::vector<std::uint8_t> gradient(int w, int h, std::uint8_t alpha = 255) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are packed with four bytes per pixel: at width 96, pixel (2, 1) starts at byte
            // (1 * 96 + 2) * 4 = 392.
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            // Coordinates wrap at 256, so column 300 would be stored as 44.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
            p[3] = alpha;
        }
    return rgba;
}

std::vector<std::uint8_t> png(int w, int h, const std::vector<std::uint8_t>& rgba) {
    encoded.clear();
    // The last argument is the row stride in bytes, not a quality as in the JPEG call.
    stbi_write_png_to_func(append, nullptr, w, h, 4, rgba.data(), w * 4);
    return encoded;
}

std::vector<std::uint8_t> jpeg(int w, int h, const std::vector<std::uint8_t>& rgba) {
    encoded.clear();
    // Quality 100 keeps the loss small. JPEG has no alpha, so the fourth channel is dropped.
    stbi_write_jpg_to_func(append, nullptr, w, h, 4, rgba.data(), 100);
    return encoded;
}

// The JPEG with an EXIF block (big-endian TIFF, one orientation entry) right after SOI.
std::vector<std::uint8_t> with_orientation(std::vector<std::uint8_t> jpg, int orientation) {
    // The two-byte value sits at the front of its four-byte field: orientation 6 is stored as 0,
    // 6, 0, 0.
    const std::vector<std::uint8_t> tiff = {'M', 'M', 0, 42, 0, 0, 0, 8,  // header, IFD at 8
                                            0, 1,                          // one entry
                                            0x01, 0x12, 0, 3, 0, 0, 0, 1,  // orientation, SHORT, 1
                                            0, static_cast<std::uint8_t>(orientation), 0, 0,
                                            0, 0, 0, 0};  // no next IFD
    std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // The segment length counts its own two bytes but not the marker: 10 + 26 - 2 = 34, stored as
    // 0x00, 0x22.
    const std::size_t length = app1.size() - 2;
    app1[2] = static_cast<std::uint8_t>(length >> 8);
    app1[3] = static_cast<std::uint8_t>(length & 0xFF);
    // SOI fills the first two bytes, so the input must hold at least those.
    jpg.insert(jpg.begin() + 2, app1.begin(), app1.end());
    return jpg;
}

// The pointer refers to the buffer behind the picture, so that buffer must outlive it. Both
// coordinates must stay below 96; (95, 95) gives offset 36,860, the last pixel.
const std::uint8_t* pixel(const AvatarPixels& p, int x, int y) {
    return p.bytes().data() + (static_cast<std::size_t>(y) * 96 + x) * 4;
}

AvatarPick pick(const std::vector<std::uint8_t>& data) {
    return avatar_from_image_bytes(data);
}

TEST(AvatarPicker, A96SquarePngKeepsItsPixelsAndAlphaExactly) {
    // The source already has the target size and PNG is lossless, so an exact match can be
    // demanded. Alpha 128 would reveal premultiplied colours or a forced opaque result, which an
    // opaque image would hide.
    const auto rgba = gradient(96, 96, 128);
    const AvatarPick result = pick(png(96, 96, rgba));
    ASSERT_TRUE(std::holds_alternative<AvatarPixels>(result));
    const auto& bytes = std::get<AvatarPixels>(result).bytes();
    // The form with four iterators compares the lengths too.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), rgba.begin(), rgba.end()));
}

// The centre square: a 400 × 100 image keeps columns 150 to 249, a 100 × 400 one rows 150
// to 249; scaled from 100 to 96 the red (or green) ramp stays within those columns.
TEST(AvatarPicker, TheCentreSquareIsCutAndScaled) {
    std::vector<std::uint8_t> wide(400 * 100 * 4);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x) {
            std::uint8_t* p = &wide[(static_cast<std::size_t>(y) * 400 + x) * 4];
            // Everything outside the centre is black, so full red at result columns 0 and 95 shows
            // that the cut starts at (400 - 100) / 2 = 150 and that no outside column bleeds in.
            p[0] = static_cast<std::uint8_t>(x < 150 || x > 249 ? 0 : 255);
            p[1] = p[2] = 0;
            p[3] = 255;
        }
    const AvatarPick result = pick(png(400, 100, wide));
    ASSERT_TRUE(std::holds_alternative<AvatarPixels>(result));
    const AvatarPixels& a = std::get<AvatarPixels>(result);
    for (int x : {0, 48, 95})
        EXPECT_EQ(pixel(a, x, 50)[0], 255) << x;

    // Scaling 100 rows to 96 can blend neighbouring rows, so the green checks below allow a
    // difference of 2.
    const AvatarPick tall = pick(png(100, 400, gradient(100, 400)));
    ASSERT_TRUE(std::holds_alternative<AvatarPixels>(tall));
    // Green is the source row modulo 256: rows 150 to 249 give 150 at the top, 249 at the end.
    EXPECT_NEAR(pixel(std::get<AvatarPixels>(tall), 10, 0)[1], 150, 2);
    EXPECT_NEAR(pixel(std::get<AvatarPixels>(tall), 10, 95)[1], 249, 2);
}

// A picture whose top-left quarter is white and the rest black, stored with each EXIF
// orientation, comes out upright: the white corner is where the tag says the top-left is.
TEST(AvatarPicker, EveryExifOrientationComesOutUpright) {
    std::vector<std::uint8_t> rgba(96 * 96 * 4, 0);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 96 + x) * 4];
            const std::uint8_t v = (x < 48 && y < 48) ? 255 : 0;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    // Where the stored top-left corner lands once upright, for orientations 1 to 8.
    struct Case {
        int orientation;
        int x, y;
    };
    // The points lie 10 pixels inside a corner, far from the edge at 48 where JPEG blurs the step.
    // Orientation 5 swaps x and y, which leaves the top-left corner in place, so it shares its
    // point with 1.
    for (const Case c : {Case{1, 10, 10}, Case{2, 85, 10}, Case{3, 85, 85}, Case{4, 10, 85},
                         Case{5, 10, 10}, Case{6, 85, 10}, Case{7, 85, 85}, Case{8, 10, 85}}) {
        const auto data = with_orientation(jpeg(96, 96, rgba), c.orientation);
        // Checked first, so that a misread tag is not mistaken for a wrong turn.
        ASSERT_EQ(image_orientation(data), c.orientation);
        const AvatarPick result = pick(data);
        ASSERT_TRUE(std::holds_alternative<AvatarPixels>(result)) << c.orientation;
        // JPEG is lossy, so the white is tested against a threshold; a black quarter would be near
        // 0.
        EXPECT_GT(pixel(std::get<AvatarPixels>(result), c.x, c.y)[0], 200) << c.orientation;
    }
    // Without EXIF data the image counts as upright.
    EXPECT_EQ(image_orientation(png(4, 4, gradient(4, 4))), 1);
}

TEST(AvatarPicker, RefusalsHaveTheirTexts) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::string text;
    };
    auto truncated = png(64, 64, gradient(64, 64));
    // The remaining half still begins with the PNG signature, so the refusal concerns decoding and
    // not the file type.
    truncated.resize(truncated.size() / 2);
    // A PNG header that declares 100,000 × 100,000 pixels.
    auto huge = png(1, 1, gradient(1, 1));
    // Width and height are big-endian at offsets 16 and 20; 0x000186A0 is 100,000.
    for (int i : {16, 20}) {
        huge[i] = 0;
        huge[i + 1] = 1;
        huge[i + 2] = 0x86;
        huge[i + 3] = 0xA0;
    }
    const std::vector<Case> cases = {
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "Select a PNG or JPEG image."},
        {"empty", {}, "Select a PNG or JPEG image."},
        {"truncated", truncated, "Could not decode the selected image: "},
        {"huge", huge, "Could not decode the selected image: "},
    };
    for (const Case& c : cases) {
        const AvatarPick result = pick(c.data);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.what;
        // Only the beginning is compared, since the decoding refusals go on after the colon.
        EXPECT_EQ(std::get<std::string>(result).substr(0, c.text.size()), c.text) << c.what;
    }
    // 4,097 × 4,096 is within the side limit but over the pixel count: refused from the
    // header, before anything is decoded.
    auto over = png(1, 1, gradient(1, 1));
    // 0x1001 is 4,097 and 0x1000 is 4,096; the extra column adds 4,096 pixels to 16,777,216.
    const std::uint8_t dimensions[] = {0, 0, 0x10, 0x01, 0, 0, 0x10, 0x00};
    std::copy(std::begin(dimensions), std::end(dimensions), over.begin() + 16);
    const AvatarPick big = pick(over);
    ASSERT_TRUE(std::holds_alternative<std::string>(big));
    EXPECT_EQ(std::get<std::string>(big), "The selected image is too large to use as an avatar.");
}

TEST(AvatarPicker, FilesAreBoundedAndOnlyRegularFilesAreRead) {
    TempFolder folder;
    const auto good = png(120, 80, gradient(120, 80));
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(folder / "photo.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
    EXPECT_TRUE(std::holds_alternative<AvatarPixels>(avatar_from_image_file(folder / "photo.png")));

    {
        std::ofstream big(folder / "big.png", std::ios::binary);
        // Seeking to the limit and writing one byte gives a file one byte too long without writing
        // all of it; the block closes it before the check.
        big.seekp(static_cast<std::streamoff>(kAvatarFileLimit));
        big.put('x');  // 8 MiB + 1
    }
    // An ordinary blocking open of a pipe without a writer would hang, so the refusal must come
    // without waiting on it.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    for (const char* name : {"big.png", "pipe.png"}) {
        const AvatarPick result = avatar_from_image_file(folder / name);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << name;
        EXPECT_EQ(std::get<std::string>(result), "Select a PNG or JPEG file of 8 MiB or less.")
            << name;
    }
    const AvatarPick missing = avatar_from_image_file(folder / "missing.png");
    ASSERT_TRUE(std::holds_alternative<std::string>(missing));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(std::get<std::string>(missing).rfind("Could not inspect the selected image: ", 0), 0u);
}

// The dialog's answer drives the worker: dismissed or withdrawn gives nothing to change.
TEST(AvatarPicker, TheWorkerAsksForAFileAndAnswersItsPicture) {
    TempFolder folder;
    const auto good = png(96, 96, gradient(96, 96));
    std::ofstream(folder / "me.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));

    testing::ScriptedFileDialogs dialogs;
    auto started = start_avatar_picker(dialogs);
    ASSERT_TRUE(started);
    // The worker opens the dialog on its own thread, so front() and choose() have to wait until it
    // exists.
    while (dialogs.dialogs.empty())
        std::this_thread::yield();
    EXPECT_EQ(dialogs.dialogs.front()->description.title, "Choose a profile avatar");
    dialogs.choose(folder / "me.png");
    auto answer = started->thread.join();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(std::holds_alternative<AvatarPixels>(*answer));

    testing::ScriptedFileDialogs dismissed;
    auto second = start_avatar_picker(dismissed);
    ASSERT_TRUE(second);
    while (dismissed.dialogs.empty())
        std::this_thread::yield();
    // Set before the choice is delivered, so the worker finds it when it resumes and drops a
    // picture that is otherwise valid.
    second->withdrawn->store(true);
    dismissed.choose(folder / "me.png");
    auto nothing = second->thread.join();
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*nothing));
}

}  // namespace
}  // namespace morvel
