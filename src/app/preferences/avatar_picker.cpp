/*
 * Turns an image file picked in a dialog into the 96 × 96 RGBA avatar. A worker thread shows the
 * dialog, waits for its answer, resolves the path and reads the file under a size limit, then
 * hands the bytes to avatar_from_image_bytes. That step checks format, dimensions and orientation
 * before it decodes, then crops a centred square, scales it and turns it upright. Failures come
 * back as text to show, and std::monostate means that nothing was picked or that the pick was
 * withdrawn.
 */
#include "app/preferences/avatar_picker.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/read_bounded.hpp"

// The decoder refuses images wider or taller than the avatar's limit before it allocates.
#define STBI_MAX_DIMENSIONS 8192
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace morvel {

namespace {

// A signed copy, because the scaling and turning code subtracts from it and compares it with int
// coordinates.
constexpr int kSide = static_cast<int>(AvatarPixels::kSide);

const char kSelectSmallFile[] = "Select a PNG or JPEG file of 8 MiB or less.";
const char kSelectImage[] = "Select a PNG or JPEG image.";
const char kTooLarge[] = "The selected image is too large to use as an avatar.";

enum class ImageFormat { Png, Jpeg, Other };

// Goes by the leading bytes, not the file extension. Each size test comes before its reads, so
// short or empty data ends as Other.
ImageFormat sniff(std::span<const std::uint8_t> d) {
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (d.size() >= sizeof png && std::memcmp(d.data(), png, sizeof png) == 0)
        return ImageFormat::Png;
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return ImageFormat::Jpeg;
    return ImageFormat::Other;
}

// ---- EXIF orientation ---------------------------------------------------------------------

std::uint32_t read_u16(const std::uint8_t* p, bool little) {
    return little ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
}
std::uint32_t read_u32(const std::uint8_t* p, bool little) {
    // The top byte is widened to unsigned before the shift by 24: a uint8_t promotes to int, and
    // 0x80 or more would land in the sign bit.
    return little ? (p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24))
                  : ((static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
}

// The orientation in a TIFF structure (the body of an EXIF block): 1 when IFD0 has no
// orientation entry, nothing when the structure is broken.
std::optional<int> tiff_orientation(std::span<const std::uint8_t> t) {
    // The TIFF header takes 8 bytes: the byte order mark, the number 42 and the offset of IFD0.
    if (t.size() < 8)
        return std::nullopt;
    bool little;
    if (t[0] == 'I' && t[1] == 'I')
        little = true;
    else if (t[0] == 'M' && t[1] == 'M')
        little = false;
    else
        return std::nullopt;
    if (read_u16(t.data() + 2, little) != 42)
        return std::nullopt;
    // Held in 64 bits so that adding to an offset near 0xFFFFFFFF cannot wrap past the bounds
    // checks.
    const std::uint64_t ifd = read_u32(t.data() + 4, little);
    if (ifd + 2 > t.size())
        return std::nullopt;
    const std::uint32_t count = read_u16(t.data() + ifd, little);
    // Covers the whole entry table at once, so the loop needs no checks of its own. With the table
    // at 8 and two entries, 8 + 2 + 24 = 34 bytes must be present.
    if (ifd + 2 + std::uint64_t{count} * 12 > t.size())
        return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = t.data() + ifd + 2 + i * 12;
        if (read_u16(entry, little) != 0x0112)
            continue;
        // SHORT, one value, kept in the entry's first two value bytes.
        if (read_u16(entry + 2, little) != 3 || read_u32(entry + 4, little) != 1)
            return std::nullopt;
        const int value = static_cast<int>(read_u16(entry + 8, little));
        if (value < 1 || value > 8)
            return std::nullopt;
        return value;
    }
    return 1;
}

// Walks the header segments up to the first EXIF block. Gives 1 when none comes before the image
// data, and nothing when a segment runs past the end or the EXIF block is broken.
std::optional<int> jpeg_orientation(std::span<const std::uint8_t> d) {
    std::size_t at = 2;  // after SOI
    while (at + 4 <= d.size()) {
        if (d[at] != 0xFF)
            return 1;  // not a marker: the headers are over as far as this reading goes
        const std::uint8_t marker = d[at + 1];
        // These markers stand alone without a length field, so reading one here would take the
        // next marker's bytes for a length.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return 1;  // start of scan: no EXIF block came before the image data
        // The length counts its own two bytes but not the marker. At offset 2 a length of 16 gives
        // a 14-byte body from offset 6, and the next marker is at 20.
        const std::size_t length = (static_cast<std::size_t>(d[at + 2]) << 8) | d[at + 3];
        if (length < 2 || at + 2 + length > d.size())
            return std::nullopt;
        const std::span<const std::uint8_t> body = d.subspan(at + 4, length - 2);
        static const std::uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0};
        // APP1 segments also carry other metadata such as XMP, so the marker alone is not enough;
        // without the Exif header the walk goes on.
        if (marker == 0xE1 && body.size() >= sizeof exif &&
            std::memcmp(body.data(), exif, sizeof exif) == 0)
            return tiff_orientation(body.subspan(sizeof exif));
        at += 2 + length;
    }
    return 1;
}

// Walks the chunks after the 8-byte signature. Each has 12 bytes around its data: length, type and
// a trailing CRC, which is not checked here.
std::optional<int> png_orientation(std::span<const std::uint8_t> d) {
    std::size_t at = 8;
    while (at + 12 <= d.size()) {
        const std::uint64_t length = read_u32(d.data() + at, false);
        if (at + 12 + length > d.size())
            return std::nullopt;
        const char* type = reinterpret_cast<const char*>(d.data() + at + 4);
        if (std::memcmp(type, "eXIf", 4) == 0)
            return tiff_orientation(d.subspan(at + 8, length));
        // Stops at the first image data, so an eXIf chunk placed after it is ignored and the
        // picture counts as upright.
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            return 1;
        at += 12 + length;
    }
    return 1;
}

// ---- Scaling ------------------------------------------------------------------------------

// The triangle-filter weights of one direction: for each output index, its source indices
// and their normalised weights.
struct Taps {
    // weights[o][k] belongs to source index first[o] + k, and the weights of one output index add
    // up to 1.
    std::vector<int> first;
    std::vector<std::vector<double>> weights;
};

// When shrinking, the filter widens with the scale so that source pixels between output centres
// still count; when enlarging, it stays one pixel wide on each side. For source 192 the scale and
// support are 2, output 0 has its centre at 1.0, and pixels 0 to 3 weigh 0.75, 0.75, 0.25 and 0,
// which normalise to 3/7, 3/7, 1/7 and 0.
Taps triangle_taps(int source) {
    Taps taps;
    const double scale = static_cast<double>(source) / kSide;
    const double support = std::max(1.0, scale);
    for (int o = 0; o < kSide; ++o) {
        const double centre = (o + 0.5) * scale;  // in source pixels
        // The range may reach a pixel past the filter, which then weighs 0. Clamping to the image
        // keeps both passes inside their buffers.
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support - 0.5)));
        const int hi = std::min(source - 1, static_cast<int>(std::ceil(centre + support - 0.5)));
        std::vector<double> w;
        double sum = 0;
        for (int s = lo; s <= hi; ++s) {
            const double x = std::fabs((s + 0.5) - centre) / support;
            const double weight = x < 1.0 ? 1.0 - x : 0.0;
            w.push_back(weight);
            sum += weight;
        }
        // Guards the division below against a zero sum.
        if (sum <= 0) {  // the nearest pixel alone
            const int nearest = std::clamp(static_cast<int>(centre), 0, source - 1);
            taps.first.push_back(nearest);
            taps.weights.push_back({1.0});
            continue;
        }
        // Near an edge part of the filter falls outside the image; without this division the
        // border pixels would come out too dark and too transparent.
        for (double& weight : w)
            weight /= sum;
        taps.first.push_back(lo);
        taps.weights.push_back(std::move(w));
    }
    return taps;
}

// Rounds and clamps before narrowing, since a value outside 0 to 255 would wrap in the cast.
std::uint8_t to_byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

std::string format_image_decode_error(const std::string& decoder_error) {
    return "Could not decode the selected image: " + decoder_error;
}

std::optional<int> image_orientation(std::span<const std::uint8_t> data) {
    switch (sniff(data)) {
        case ImageFormat::Jpeg:
            return jpeg_orientation(data);
        case ImageFormat::Png:
            return png_orientation(data);
        case ImageFormat::Other:
            break;
    }
    return 1;
}

// Expects side × side × 4 bytes. One set of taps serves both passes because the picture is square,
// and a picture already at 96 is copied unfiltered.
std::vector<std::uint8_t> scale_square_to_avatar(std::span<const std::uint8_t> rgba, int side) {
    if (side == kSide)
        return {rgba.begin(), rgba.end()};
    const Taps taps = triangle_taps(side);
    // Horizontal pass: side rows of 96 pixels, kept in double for the second pass.
    std::vector<double> rows(static_cast<std::size_t>(side) * kSide * 4);
    for (int y = 0; y < side; ++y) {
        for (int o = 0; o < kSide; ++o) {
            double acc[4] = {0, 0, 0, 0};
            const auto& w = taps.weights[o];
            for (std::size_t k = 0; k < w.size(); ++k) {
                const std::uint8_t* p =
                    rgba.data() + (static_cast<std::size_t>(y) * side + taps.first[o] + k) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += w[k] * p[c];
            }
            for (int c = 0; c < 4; ++c)
                rows[(static_cast<std::size_t>(y) * kSide + o) * 4 + c] = acc[c];
        }
    }
    // Vertical pass.
    std::vector<std::uint8_t> out(AvatarPixels::kByteCount);
    // Now o is the output row and x the column. Rounding to bytes happens only here, so the first
    // pass adds no rounding error of its own.
    for (int o = 0; o < kSide; ++o) {
        const auto& w = taps.weights[o];
        for (int x = 0; x < kSide; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < w.size(); ++k) {
                const double* p = &rows[((taps.first[o] + k) * kSide + x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += w[k] * p[c];
            }
            for (int c = 0; c < 4; ++c)
                out[(static_cast<std::size_t>(o) * kSide + x) * 4 + c] = to_byte(acc[c]);
        }
    }
    return out;
}

// Moves whole pixels without resampling; a quarter turn fits the same buffer because the picture
// is square. For 2 to 8 the input must already be 96 × 96, and any other value returns it
// unchanged.
std::vector<std::uint8_t> orient_avatar(std::vector<std::uint8_t> rgba, int orientation) {
    if (orientation < 2 || orientation > 8)
        return rgba;
    std::vector<std::uint8_t> out(rgba.size());
    const int n = kSide - 1;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Where the stored pixel (x, y) goes in the upright picture.
            int ux = x, uy = y;
            // With orientation 6 the stored corner (0, 0) goes to (95, 0) and (95, 0) goes to (95,
            // 95), so the top row becomes the right column.
            switch (orientation) {
                case 2: ux = n - x; break;                 // mirrored left to right
                case 3: ux = n - x; uy = n - y; break;     // a half turn
                case 4: uy = n - y; break;                 // mirrored top to bottom
                case 5: ux = y; uy = x; break;             // transposed
                case 6: ux = n - y; uy = x; break;         // a quarter turn clockwise
                case 7: ux = n - y; uy = n - x; break;     // transversed
                case 8: ux = y; uy = n - x; break;         // a quarter turn anticlockwise
            }
            std::memcpy(&out[(static_cast<std::size_t>(uy) * kSide + ux) * 4],
                        &rgba[(static_cast<std::size_t>(y) * kSide + x) * 4], 4);
        }
    }
    return out;
}

// The cheap checks on the encoded bytes run first, so a refused image costs no pixel memory.
AvatarPick avatar_from_image_bytes(std::span<const std::uint8_t> data) {
    if (sniff(data) == ImageFormat::Other)
        return std::string(kSelectImage);
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    // The decoder takes an int length, so callers must pass less than 2 GiB; the file route limits
    // the size before it gets here.
    const int length = static_cast<int>(data.size());
    int w = 0, h = 0, channels = 0;
    // Reads the header only, which gives the dimensions before any pixels are decoded.
    if (!stbi_info_from_memory(bytes, length, &w, &h, &channels))
        return format_image_decode_error(stbi_failure_reason());
    if (w > static_cast<int>(kAvatarMaxSide) || h > static_cast<int>(kAvatarMaxSide))
        return format_image_decode_error("the image exceeds 8192 pixels in width or height");
    // The side limit alone does not bound the memory: 8192 × 8192 pixels at 4 bytes come to
    // 268,435,456 bytes. The product is taken in 64 bits so it cannot overflow.
    const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
    if (w <= 0 || h <= 0 || pixels > kAvatarMaxPixels || pixels * 4 > kAvatarMaxDecodedBytes)
        return std::string(kTooLarge);
    // The decoder does not apply the EXIF orientation, so it has to come from the encoded bytes. A
    // broken tag refuses the image instead of being taken as upright.
    const std::optional<int> orientation = image_orientation(data);
    if (!orientation)
        return format_image_decode_error("the orientation tag cannot be read");

    // The last argument asks for 4 channels whatever the file holds, which the 4-byte steps below
    // rely on.
    stbi_uc* decoded = stbi_load_from_memory(bytes, length, &w, &h, &channels, 4);
    if (decoded == nullptr)
        return format_image_decode_error(stbi_failure_reason());
    // Keeps the centred square: 4000 × 3000 gives side 3000, left 500 and top 0. An odd difference
    // leaves the extra pixel at the right or bottom.
    const int side = std::min(w, h);
    const int left = (w - side) / 2;
    const int top = (h - side) / 2;
    std::vector<std::uint8_t> square(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        std::memcpy(&square[static_cast<std::size_t>(y) * side * 4],
                    decoded + ((static_cast<std::size_t>(top) + y) * w + left) * 4,
                    static_cast<std::size_t>(side) * 4);
    stbi_image_free(decoded);

    // Scaling must come before turning, since orient_avatar indexes its input as 96 × 96.
    auto picture = avatar_pixels_from_rgba(
        orient_avatar(scale_square_to_avatar(square, side), *orientation));
    if (!picture)
        return std::move(picture.error());
    return std::move(*picture);
}

AvatarPick avatar_from_image_file(const std::filesystem::path& path) {
    // Links are followed: the picture is the file they lead to.
    std::error_code ec;
    // This also fails for a path that does not exist, so a missing file is reported as one that
    // could not be inspected.
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec)
        return "Could not inspect the selected image: " + ec.message();
    auto read = platform::read_bounded(target, kAvatarFileLimit);
    if (!read) {
        const platform::BoundedReadError& e = read.error();
        // A file already too large on inspection gets the same hint as one that is not a regular
        // file; the text below is for a limit exceeded at a later step.
        if (e.kind == platform::BoundedReadErrorKind::NotRegular ||
            (e.kind == platform::BoundedReadErrorKind::TooLarge &&
             e.step == platform::BoundedReadStep::Inspect))
            return std::string(kSelectSmallFile);
        if (e.kind == platform::BoundedReadErrorKind::TooLarge)
            return std::string("The selected image exceeds 8 MiB.");
        if (e.step == platform::BoundedReadStep::Inspect)
            return "Could not inspect the selected image: " + e.system.text;
        return "Could not read the selected image: " + e.system.text;
    }
    const std::string& data = *read;
    // The span only views the string in `read`, which lives until the call returns.
    return avatar_from_image_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// Blocks its thread until the dialog answers. The flag is looked at once, after that answer, so
// raising it neither ends the wait nor stops a file read already begun.
AvatarPick run_avatar_picker(platform::FileDialogs& dialogs, const SharedCancelFlag& withdrawn) {
    platform::FileDialogDescription description;
    description.mode = platform::FileDialogMode::OpenFile;
    description.title = "Choose a profile avatar";
    description.filters = {{"PNG or JPEG image", {"png", "jpg", "jpeg"}}};

    // This thread waits for the dialog; its close wakes it.
    std::mutex mutex;
    std::condition_variable closed;
    bool woken = false;
    // The callback uses mutex, closed and woken by reference; they are declared before run and so
    // outlive it.
    std::unique_ptr<platform::FileDialogRun> run = dialogs.show(description, [&] {
        std::lock_guard lock(mutex);
        woken = true;
        closed.notify_all();
    });
    std::optional<platform::FileDialogAnswer> answer;
    for (;;) {
        answer = run->poll();
        if (answer)
            break;
        std::unique_lock lock(mutex);
        // A close between the poll and this wait has already set woken, so the wait returns at
        // once. The 200 ms limit polls again even if no wake arrives.
        closed.wait_for(lock, std::chrono::milliseconds(200), [&] { return woken; });
        woken = false;
    }
    run.reset();
    // Tested before the answer, so a withdrawn pick reports neither a picture nor a dialog error.
    if (withdrawn->load(std::memory_order_acquire))
        return std::monostate{};
    if (!*answer)
        return platform::file_dialog_error_text(answer->error());
    // An answer without a path means that no file was chosen, which is not an error.
    if (!answer->value())
        return std::monostate{};
    return avatar_from_image_file(*answer->value());
}

// The thread holds dialogs by reference, so dialogs must outlive it. The flag is captured by copy
// and shared with the returned worker, through which the caller can withdraw the pick.
Result<AvatarWorker, std::string> start_avatar_picker(platform::FileDialogs& dialogs) {
    AvatarWorker worker;
    auto spawned = spawn_worker(kAvatarWorkerName, [&dialogs, withdrawn = worker.withdrawn] {
        return run_avatar_picker(dialogs, withdrawn);
    });
    if (!spawned)
        return err(std::move(spawned.error()));
    worker.thread = std::move(*spawned);
    return worker;
}

}  // namespace morvel
