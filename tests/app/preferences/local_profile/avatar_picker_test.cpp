#include "app/preferences/local_profile/avatar_picker.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "app/preferences/local_profile/jpeg_samples.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "platform/temp_folder.hpp"

#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace morvel {
namespace {

using testing::TempFolder;

std::vector<std::uint8_t> encoded;
void append(void*, void* data, int size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    encoded.insert(encoded.end(), bytes, bytes + size);
}

// A w × h RGBA image whose pixel (x, y) is red x, green y, blue 7 and alpha `alpha`.
std::vector<std::uint8_t> gradient(int w, int h, std::uint8_t alpha = 255) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
            p[3] = alpha;
        }
    return rgba;
}

std::vector<std::uint8_t> png(int w, int h, const std::vector<std::uint8_t>& rgba) {
    encoded.clear();
    stbi_write_png_to_func(append, nullptr, w, h, 4, rgba.data(), w * 4);
    return encoded;
}

std::vector<std::uint8_t> jpeg(int w, int h, const std::vector<std::uint8_t>& rgba) {
    encoded.clear();
    stbi_write_jpg_to_func(append, nullptr, w, h, 4, rgba.data(), 100);
    return encoded;
}

// A w × h JPEG of one grey, encoded row by row so that a large one costs no large buffer.
std::vector<std::uint8_t> flat_jpeg(JDIMENSION w, JDIMENSION h) {
    testing::JpegRecipe recipe;
    recipe.width = w;
    recipe.height = h;
    return testing::encode_jpeg(recipe);
}

// The JPEG with the size its frame header (SOF0) declares replaced.
std::vector<std::uint8_t> claiming(std::vector<std::uint8_t> jpg, int w, int h) {
    for (std::size_t i = 2; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 5] = static_cast<std::uint8_t>(h >> 8);
            jpg[i + 6] = static_cast<std::uint8_t>(h);
            jpg[i + 7] = static_cast<std::uint8_t>(w >> 8);
            jpg[i + 8] = static_cast<std::uint8_t>(w);
            return jpg;
        }
    ADD_FAILURE() << "no SOF0";
    return jpg;
}

// A small JPEG whose Huffman table segment declares 16 × 255 codes, far more than the 256
// symbols a table can hold, with every symbol byte present.
std::vector<std::uint8_t> overlong_huffman_table() {
    std::vector<std::uint8_t> jpg = flat_jpeg(8, 8);
    const std::size_t length = 2 + 1 + 16 + 16 * 255;
    std::vector<std::uint8_t> dht = {0xFF, 0xC4, static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length), 0x00};
    dht.insert(dht.end(), 16, 255);
    dht.insert(dht.end(), 16 * 255, 0x01);
    jpg.insert(jpg.begin() + 2, dht.begin(), dht.end());
    return jpg;
}

void write_png_bytes(png_structp png, png_bytep data, std::size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
void flush_png(png_structp) {}

// A w × h RGBA PNG of 8-bit samples, interlaced (Adam7) or not.
std::vector<std::uint8_t> png_rgba(png_uint_32 w, png_uint_32 h,
                                   const std::vector<std::uint8_t>& rgba, bool interlaced) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, write_png_bytes, flush_png);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = const_cast<png_bytep>(rgba.data()) + std::size_t{y} * w * 4;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A w × h RGBA PNG of 16-bit samples, every sample `value`, written row by row.
std::vector<std::uint8_t> png16(png_uint_32 w, png_uint_32 h, std::uint16_t value) {
    std::vector<std::uint8_t> out;
    std::vector<png_byte> row(std::size_t{w} * 8);
    for (std::size_t i = 0; i < row.size(); i += 2) {
        row[i] = static_cast<png_byte>(value >> 8);  // big-endian samples
        row[i + 1] = static_cast<png_byte>(value);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, write_png_bytes, flush_png);
    png_set_IHDR(png, info, w, h, 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < h; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The PNG with its header chunk (IHDR) declaring another size, its checksum made good.
std::vector<std::uint8_t> png_claiming(std::vector<std::uint8_t> data, std::uint32_t w,
                                       std::uint32_t h) {
    for (int i = 0; i < 4; ++i) {
        data[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
        data[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    const uLong crc = crc32(0, data.data() + 12, 17);  // type and body
    for (int i = 0; i < 4; ++i)
        data[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return data;
}

// The JPEG with an EXIF block (big-endian TIFF, one orientation entry) right after SOI.
std::vector<std::uint8_t> with_orientation(std::vector<std::uint8_t> jpg, int orientation) {
    const std::vector<std::uint8_t> tiff = {'M', 'M', 0, 42, 0, 0, 0, 8,  // header, IFD at 8
                                            0, 1,                          // one entry
                                            0x01, 0x12, 0, 3, 0, 0, 0, 1,  // orientation, SHORT, 1
                                            0, static_cast<std::uint8_t>(orientation), 0, 0,
                                            0, 0, 0, 0};  // no next IFD
    std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    const std::size_t length = app1.size() - 2;
    app1[2] = static_cast<std::uint8_t>(length >> 8);
    app1[3] = static_cast<std::uint8_t>(length & 0xFF);
    jpg.insert(jpg.begin() + 2, app1.begin(), app1.end());
    return jpg;
}

const std::uint8_t* pixel(const AvatarPixels& p, int x, int y) {
    return p.bytes().data() + (static_cast<std::size_t>(y) * 96 + x) * 4;
}

AvatarPickResult pick(const std::vector<std::uint8_t>& data) {
    return avatar_from_image_bytes(data);
}

TEST(AvatarPicker, A96SquarePngKeepsItsPixelsAndAlphaExactly) {
    const auto rgba = gradient(96, 96, 128);
    const AvatarPickResult result = pick(png(96, 96, rgba));
    ASSERT_TRUE(std::holds_alternative<AvatarPixels>(result));
    const auto& bytes = std::get<AvatarPixels>(result).bytes();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), rgba.begin(), rgba.end()));
}

// The centre square: a 400 × 100 image keeps columns 150 to 249, a 100 × 400 one rows 150
// to 249; scaled from 100 to 96 the red (or green) ramp stays within those columns.
TEST(AvatarPicker, TheCentreSquareIsCutAndScaled) {
    std::vector<std::uint8_t> wide(400 * 100 * 4);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x) {
            std::uint8_t* p = &wide[(static_cast<std::size_t>(y) * 400 + x) * 4];
            p[0] = static_cast<std::uint8_t>(x < 150 || x > 249 ? 0 : 255);
            p[1] = p[2] = 0;
            p[3] = 255;
        }
    const AvatarPickResult result = pick(png(400, 100, wide));
    ASSERT_TRUE(std::holds_alternative<AvatarPixels>(result));
    const AvatarPixels& a = std::get<AvatarPixels>(result);
    for (int x : {0, 48, 95})
        EXPECT_EQ(pixel(a, x, 50)[0], 255) << x;

    const AvatarPickResult tall = pick(png(100, 400, gradient(100, 400)));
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
    for (const Case c : {Case{1, 10, 10}, Case{2, 85, 10}, Case{3, 85, 85}, Case{4, 10, 85},
                         Case{5, 10, 10}, Case{6, 85, 10}, Case{7, 85, 85}, Case{8, 10, 85}}) {
        const auto data = with_orientation(jpeg(96, 96, rgba), c.orientation);
        const AvatarPickResult result = pick(data);
        ASSERT_TRUE(std::holds_alternative<AvatarPixels>(result)) << c.orientation;
        EXPECT_GT(pixel(std::get<AvatarPixels>(result), c.x, c.y)[0], 200) << c.orientation;
    }
}

// Every refusal has its own text with a reason; what exceeds a limit by its header is refused
// before anything is decoded.
TEST(AvatarPicker, RefusalsHaveTheirTexts) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::string text;
    };
    const std::string decode = "Could not decode the selected image: ";
    const std::string ends_early = decode + "the file ends before the image is complete.";
    const std::string too_large = "The selected image is too large to use as an avatar.";
    const auto small_png = png(64, 64, gradient(64, 64));
    auto truncated_png = small_png;
    truncated_png.resize(truncated_png.size() / 2);
    auto header_only_png = small_png;
    header_only_png.resize(33);  // signature and header chunk
    auto truncated_jpeg = flat_jpeg(64, 64);
    truncated_jpeg.resize(truncated_jpeg.size() * 2 / 3);
    const auto one_pixel = png(1, 1, gradient(1, 1));

    const std::vector<Case> cases = {
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "Select a PNG or JPEG image."},
        {"empty", {}, "Select a PNG or JPEG image."},
        {"truncated png", truncated_png, ends_early},
        {"33-byte png", header_only_png, ends_early},
        {"truncated jpeg", truncated_jpeg, ends_early},
        {"jpeg claiming 8192 × 2048 with the data of 8 × 8", claiming(flat_jpeg(8, 8), 8192, 2048),
         ends_early},
        {"png of 20000²", png_claiming(one_pixel, 20000, 20000),
         decode + "the image measures 20000 × 20000 pixels, more than 8192 in a direction."},
        {"jpeg 8193 wide", claiming(flat_jpeg(8, 8), 8193, 16),
         decode + "the image measures 8193 × 16 pixels, more than 8192 in a direction."},
        {"png of 4097 × 4096", png_claiming(one_pixel, 4097, 4096), too_large},
        {"jpeg of 4097 × 4096", claiming(flat_jpeg(8, 8), 4097, 4096), too_large},
        // 64 MiB at 8 bits a sample, twice that at 16.
        {"16-bit png of 4096²", png16(4096, 4096, 0x1234), too_large},
        {"overlong huffman table", overlong_huffman_table(),
         decode + "Bogus Huffman table definition."},
    };
    for (const Case& c : cases) {
        const AvatarPickResult result = pick(c.data);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.what;
        EXPECT_EQ(std::get<std::string>(result), c.text) << c.what;
    }
}

// At the limits: 8192 × 2048 pixels of 8-bit samples fill the 64 MiB exactly and are taken;
// 16-bit samples are rounded to 8 bits.
TEST(AvatarPicker, ImagesAtTheLimitsAndOf16BitSamplesDecode) {
    const AvatarPickResult wide = pick(flat_jpeg(8192, 2048));
    ASSERT_TRUE(std::holds_alternative<AvatarPixels>(wide))
        << std::get<std::string>(wide);
    EXPECT_NEAR(pixel(std::get<AvatarPixels>(wide), 40, 40)[1], 90, 2);

    const AvatarPickResult deep = pick(png16(120, 100, 0x8080));
    ASSERT_TRUE(std::holds_alternative<AvatarPixels>(deep)) << std::get<std::string>(deep);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(pixel(std::get<AvatarPixels>(deep), 50, 50)[c], 0x80) << c;
}

// An interlaced PNG, whose rows arrive over seven passes, gives the picture the same image
// gives without interlacing.
TEST(AvatarPicker, AnInterlacedPngGivesThePictureOfTheSameImage) {
    const auto rgba = gradient(200, 130, 200);
    const AvatarPickResult plain = pick(png_rgba(200, 130, rgba, false));
    const AvatarPickResult interlaced = pick(png_rgba(200, 130, rgba, true));
    ASSERT_TRUE(std::holds_alternative<AvatarPixels>(plain));
    ASSERT_TRUE(std::holds_alternative<AvatarPixels>(interlaced));
    EXPECT_TRUE(std::get<AvatarPixels>(plain) == std::get<AvatarPixels>(interlaced));
}

// A JPEG's scans are judged before any is decoded, so what a file could make the decoder
// repeat is refused at once, whatever the image's size: more scans than the bound, and scans
// that bring a coefficient again (which the library would decode, once per copy). A scan
// repeated at bit 0 is one the library itself does not warn of.
TEST(AvatarPicker, JpegScansAreBoundedAndNeverRepeated) {
    using testing::progressive_jpeg;
    using testing::single_coefficient_script;
    using testing::with_repeated_scan;
    const std::string decode = "Could not decode the selected image: ";
    const std::string repeated = decode + "the JPEG's scans repeat coefficients it already holds.";
    const auto colour = progressive_jpeg(64, 48, 3);
    // The library's progression: the DC first at bit 1, the AC bands of Y, the refinements.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::string text;  // empty: a picture
    };
    const std::vector<Case> cases = {
        {"the library's progression", colour, ""},
        {"a sequential JPEG", flat_jpeg(40, 40), ""},
        {"a first AC scan written again", with_repeated_scan(colour, 1, 1), repeated},
        {"a DC scan written 50 times more", with_repeated_scan(colour, 0, 50), repeated},
        {"a refinement written again", with_repeated_scan(colour, 6, 1), repeated},
        {"a band at bit 0 written again",
         with_repeated_scan(progressive_jpeg(32, 32, 1, {{{0}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0}}), 1, 3),
         repeated},
        {"exactly the bound of scans",
         progressive_jpeg(16, 16, 1, single_coefficient_script(static_cast<int>(kAvatarMaxScans) - 65)),
         ""},
        {"one scan more than the bound",
         progressive_jpeg(16, 16, 1, single_coefficient_script(static_cast<int>(kAvatarMaxScans) - 64)),
         decode + "the JPEG has more than 100 scans."},
    };
    for (const Case& c : cases) {
        const AvatarPickResult result = pick(c.data);
        if (c.text.empty()) {
            EXPECT_TRUE(std::holds_alternative<AvatarPixels>(result))
                << c.what << ": " << std::get<std::string>(result);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.what;
            EXPECT_EQ(std::get<std::string>(result), c.text) << c.what;
        }
    }
}

// A withdrawn picture ends the decode, between rows or between a progressive JPEG's scans,
// with nothing to change.
TEST(AvatarPicker, AWithdrawnDecodeEndsWithNothingToChange) {
    CancelFlag withdrawn{true};
    for (const auto& data : {png(300, 200, gradient(300, 200)), png_rgba(90, 60, gradient(90, 60), true),
                             flat_jpeg(300, 200), testing::progressive_jpeg(300, 200, 3)}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(avatar_from_image_bytes(data, &withdrawn)));
    }
    CancelFlag wanted{false};
    EXPECT_TRUE(std::holds_alternative<AvatarPixels>(
        avatar_from_image_bytes(testing::progressive_jpeg(300, 200, 3), &wanted)));
}

TEST(AvatarPicker, FilesAreBoundedAndOnlyRegularFilesAreRead) {
    TempFolder folder;
    const auto good = png(120, 80, gradient(120, 80));
    std::ofstream(folder / "photo.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
    EXPECT_TRUE(std::holds_alternative<AvatarPixels>(avatar_from_image_file(folder / "photo.png")));

    {
        std::ofstream big(folder / "big.png", std::ios::binary);
        big.seekp(static_cast<std::streamoff>(kAvatarFileLimit));
        big.put('x');  // 8 MiB + 1
    }
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    for (const char* name : {"big.png", "pipe.png"}) {
        const AvatarPickResult result = avatar_from_image_file(folder / name);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << name;
        EXPECT_EQ(std::get<std::string>(result), "Select a PNG or JPEG file of 8 MiB or less.")
            << name;
    }
    const AvatarPickResult missing = avatar_from_image_file(folder / "missing.png");
    ASSERT_TRUE(std::holds_alternative<std::string>(missing));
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
    second->withdrawn->store(true);
    dismissed.choose(folder / "me.png");
    auto nothing = second->thread.join();
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*nothing));
}

}  // namespace
}  // namespace morvel
