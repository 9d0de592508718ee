/*
 * Turns an image file chosen in a dialog into a 96 × 96 RGBA avatar on a worker thread.
 * start_avatar_picker spawns run_avatar_picker, which passes the chosen path to
 * avatar_from_image_file, and that passes the bytes to avatar_from_image_bytes. There the decoder
 * pushes rows into a SquareScaler, whose result is turned upright last. Failures travel back as
 * sentences in AvatarPickResult, a dismissed or withdrawn pick as std::monostate.
 */
#include "app/preferences/local_profile/avatar_picker.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/image_decoding.hpp"
#include "platform/read_bounded.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

namespace {

constexpr int kSide = static_cast<int>(AvatarPixels::kSide);

const char kSelectSmallFile[] = "Select a PNG or JPEG file of 8 MiB or less.";
const char kSelectImage[] = "Select a PNG or JPEG image.";
const char kTooLarge[] = "The selected image is too large to use as an avatar.";

// ---- EXIF orientation ---------------------------------------------------------------------

std::uint32_t read_u16(const std::uint8_t* p, bool little) {
    return little ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
}
std::uint32_t read_u32(const std::uint8_t* p, bool little) {
    // The top byte is widened to unsigned first: as a promoted int, a value of 0x80 or more
    // shifted by 24 would run into the sign bit.
    return little ? (p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24))
                  : ((static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
}

// Walks one directory of entries for tag 0x0112. A malformed header or a directory that runs past
// the end gives nothing, and avatar_from_image_bytes then refuses the image; a well-formed
// directory without the tag means upright.
std::optional<int> tiff_orientation(std::span<const std::uint8_t> t) {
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
    // Held in 64 bits so that the sums below, made with a 32-bit offset taken from the file,
    // cannot wrap and pass the size checks.
    const std::uint64_t ifd = read_u32(t.data() + 4, little);
    if (ifd + 2 > t.size())
        return std::nullopt;
    const std::uint32_t count = read_u16(t.data() + ifd, little);
    // The whole table is checked once, so the loop needs no bounds test per entry. With ifd 8 and
    // one entry the block needs 8 + 2 + 12 = 22 bytes.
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

// ---- Scaling ------------------------------------------------------------------------------

// The triangle-filter weights of one direction: for each output index, its source indices
// and their normalised weights.
struct Taps {
    std::vector<int> first;
    std::vector<std::vector<double>> weights;
};

// Distances are measured between pixel centres. For source 192 the scale and support are 2 and
// output 0 is centred at 1.0: pixels 0 to 3 weigh 0.75, 0.75, 0.25 and 0, which normalise to 3/7,
// 3/7, 1/7 and 0.
Taps triangle_taps(int source) {
    Taps taps;
    const double scale = static_cast<double>(source) / kSide;
    // Shrinking widens the triangle so that no source pixel is skipped; enlarging keeps it one
    // source pixel wide on each side, or an output could fall between pixel centres and reach
    // none.
    const double support = std::max(1.0, scale);
    for (int o = 0; o < kSide; ++o) {
        const double centre = (o + 0.5) * scale;  // in source pixels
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
        if (sum <= 0) {  // the nearest pixel alone
            const int nearest = std::clamp(static_cast<int>(centre), 0, source - 1);
            taps.first.push_back(nearest);
            taps.weights.push_back({1.0});
            continue;
        }
        // The weights sum to 1 even where the triangle is cut off at an edge, so borders keep
        // their brightness.
        for (double& weight : w)
            weight /= sum;
        taps.first.push_back(lo);
        taps.weights.push_back(std::move(w));
    }
    return taps;
}

std::uint8_t to_byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// The separable triangle filter of a square, fed one row of the square at a time, from the
// top: each row is filtered across at once and added into the output rows whose taps reach
// it, so nothing of the square is kept but 96 × 96 sums. The sums are made in the order of
// the rows, as a pass over the whole square would make them. A square of side 96 is copied
// unchanged.
class SquareScaler {
  public:
    explicit SquareScaler(int side) : side_(side) {
        if (side_ == kSide) {
            copy_.reserve(AvatarPixels::kByteCount);
        } else {
            taps_ = triangle_taps(side_);
            sums_.assign(std::size_t{AvatarPixels::kByteCount}, 0.0);
        }
    }

    // The next row: side × 4 bytes.
    void add_row(std::span<const std::uint8_t> rgba) {
        // The row's position is the number of rows fed before it, so rows must come in order and
        // without gaps, and a scaler serves one square.
        const int y = row_++;
        if (side_ == kSide) {
            copy_.insert(copy_.end(), rgba.begin(), rgba.end());
            return;
        }
        // Kept as doubles, so that rounding happens once, in finish().
        double across[kSide * 4];
        for (int o = 0; o < kSide; ++o) {
            double acc[4] = {0, 0, 0, 0};
            const auto& w = taps_.weights[o];
            for (std::size_t k = 0; k < w.size(); ++k) {
                const std::uint8_t* p = rgba.data() + (taps_.first[o] + k) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += w[k] * p[c];
            }
            for (int c = 0; c < 4; ++c)
                across[o * 4 + c] = acc[c];
        }
        for (int o = 0; o < kSide; ++o) {
            // k is this row's place among the taps of output row o. At side 192, row 2 adds 1/7 of
            // itself to output row 0 and 0.375 to output row 1.
            const int k = y - taps_.first[o];
            if (k < 0 || k >= static_cast<int>(taps_.weights[o].size()))
                continue;
            const double w = taps_.weights[o][static_cast<std::size_t>(k)];
            double* out = &sums_[static_cast<std::size_t>(o) * kSide * 4];
            for (int i = 0; i < kSide * 4; ++i)
                out[i] += w * across[i];
        }
    }

    std::vector<std::uint8_t> finish() {
        // The copy is moved out, so finish() is called once, after the last row.
        if (side_ == kSide)
            return std::move(copy_);
        std::vector<std::uint8_t> out(AvatarPixels::kByteCount);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = to_byte(sums_[i]);
        return out;
    }

  private:
    int side_;
    int row_ = 0;
    Taps taps_;
    std::vector<double> sums_;         // 96 rows of 96 pixels of 4 channels
    std::vector<std::uint8_t> copy_;  // a square of side 96
};

}  // namespace

std::string format_image_decode_error(const std::string& decoder_error) {
    return as_sentence("Could not decode the selected image: " + decoder_error);
}

std::optional<int> exif_orientation(std::span<const std::uint8_t> exif) {
    return exif.empty() ? std::optional<int>(1) : tiff_orientation(exif);
}

std::vector<std::uint8_t> scale_square_to_avatar(std::span<const std::uint8_t> rgba, int side) {
    SquareScaler scaler(side);
    const std::size_t stride = static_cast<std::size_t>(side) * 4;
    for (int y = 0; y < side; ++y)
        scaler.add_row(rgba.subspan(static_cast<std::size_t>(y) * stride, stride));
    return scaler.finish();
}

std::vector<std::uint8_t> orient_avatar(std::vector<std::uint8_t> rgba, int orientation) {
    if (orientation < 2 || orientation > 8)
        return rgba;
    std::vector<std::uint8_t> out(rgba.size());
    const int n = kSide - 1;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Where the stored pixel (x, y) goes in the upright picture.
            int ux = x, uy = y;
            // For orientation 6 the stored corner (0, 0) goes to (95, 0), top left to top right,
            // and (95, 0) goes to (95, 95).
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

AvatarPickResult avatar_from_image_bytes(std::span<const std::uint8_t> data,
                                         const CancelFlag* cancel) {
    const platform::ImageFormat format = platform::sniff_image_format(data);
    if (format == platform::ImageFormat::Other)
        return std::string(kSelectImage);
    // The header alone is read here; a side over the limit is the decoder's refusal.
    auto decoder = platform::ImageDecoder::open(
        format, data,
        platform::ImageDecoderLimits{kAvatarMaxSide, kAvatarMaxDecodedBytes, kAvatarMaxScans});
    if (!decoder)
        return format_image_decode_error(decoder.error());
    const platform::ImageHeader& header = decoder->header();
    const std::uint64_t w = header.width;
    const std::uint64_t h = header.height;
    // The product is taken in 64 bits. An image of 8192 × 8192 meets the side limit but has
    // 67,108,864 pixels, four times the allowed count, while 4096 × 4096 just fits the count. A
    // zero side must stop here, since triangle_taps would have no pixel to clamp to.
    if (w == 0 || h == 0 || w * h > kAvatarMaxPixels ||
        header.decoded_bytes() > kAvatarMaxDecodedBytes)
        return std::string(kTooLarge);
    const std::optional<int> orientation = exif_orientation(header.exif);
    if (!orientation)
        return format_image_decode_error("the orientation tag cannot be read");

    // The centre square is cut and scaled while the image is decoded, row by row: neither the
    // whole image nor the square is ever held.
    const std::size_t side = std::min(w, h);
    // A 4000 × 3000 image gives side 3000, left 500 and top 0; an odd remainder leaves its extra
    // pixel on the right or at the bottom.
    const std::size_t left = (w - side) / 2;
    const std::size_t top = (h - side) / 2;
    // The cast fits: the square cannot hold more than kAvatarMaxPixels, so side is at most 4096.
    SquareScaler scaler(static_cast<int>(side));
    auto decoded = decoder->decode_rows(
        static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(side),
        [&](std::uint32_t, std::span<const std::uint8_t> row) {
            // The callback ignores the row number and relies on the rows arriving from the top
            // down; offsets are in bytes, four to a pixel.
            scaler.add_row(row.subspan(left * 4, side * 4));
        },
        cancel);
    if (!decoded) {
        // The flag is looked at first, because a decode stopped by it also ends as a failure and
        // would otherwise be shown as an error.
        if (cancel != nullptr && is_cancelled(*cancel))
            return std::monostate{};
        return format_image_decode_error(decoded.error());
    }

    // Turning comes last, when only 96 × 96 pixels have to move; a centred square stays centred
    // however the image is turned.
    auto picture = avatar_pixels_from_rgba(orient_avatar(scaler.finish(), *orientation));
    if (!picture)
        return std::move(picture.error());
    return std::move(*picture);
}

AvatarPickResult avatar_from_image_file(const std::filesystem::path& path, const CancelFlag* cancel) {
    // Links are followed: the picture is the file they lead to.
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec)
        return as_sentence("Could not inspect the selected image: " + ec.message());
    auto read = platform::read_bounded(target, kAvatarFileLimit);
    if (!read) {
        const platform::BoundedReadError& e = read.error();
        if (e.kind == platform::BoundedReadErrorKind::NotRegular ||
            (e.kind == platform::BoundedReadErrorKind::TooLarge &&
             e.step == platform::BoundedReadStep::Inspect))
            return std::string(kSelectSmallFile);
        // Found too large only at a later step than inspection.
        if (e.kind == platform::BoundedReadErrorKind::TooLarge)
            return std::string("The selected image exceeds 8 MiB.");
        if (e.step == platform::BoundedReadStep::Inspect)
            return as_sentence("Could not inspect the selected image: " + e.system.text);
        return as_sentence("Could not read the selected image: " + e.system.text);
    }
    const std::string& data = *read;
    return avatar_from_image_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), cancel);
}

AvatarPickResult run_avatar_picker(platform::FileDialogs& dialogs, const SharedCancelFlag& withdrawn) {
    platform::FileDialogDescription description;
    description.mode = platform::FileDialogMode::OpenFile;
    description.title = "Choose a profile avatar";
    description.filters = {{"PNG or JPEG image", {"png", "jpg", "jpeg"}}};

    // This thread waits for the dialog; its close wakes it.
    std::mutex mutex;
    // The callback below holds references to these locals, so they are declared before run and
    // destroyed after it.
    std::condition_variable closed;
    bool woken = false;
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
        // woken keeps a wake-up that arrives between poll() and the wait from being lost, and the
        // 200 ms limit polls again even when no wake-up comes.
        closed.wait_for(lock, std::chrono::milliseconds(200), [&] { return woken; });
        woken = false;
    }
    run.reset();
    // Checked after the dialog has answered but before its answer is used, so a withdrawn pick
    // reports neither a dialog error nor a picture. The acquire pairs with the release store in
    // close_profile_view.
    if (withdrawn->load(std::memory_order_acquire))
        return std::monostate{};
    if (!*answer)
        return platform::file_dialog_error_text(answer->error());
    if (!answer->value())
        return std::monostate{};
    return avatar_from_image_file(*answer->value(), withdrawn.get());
}

Result<AvatarWorker, std::string> start_avatar_picker(platform::FileDialogs& dialogs) {
    AvatarWorker worker;
    // The lambda holds its own copy of the shared flag, so raising it through the returned worker
    // reaches the thread. dialogs is held by reference and must outlive the thread.
    auto spawned = spawn_worker(kAvatarWorkerName, [&dialogs, withdrawn = worker.withdrawn] {
        return run_avatar_picker(dialogs, withdrawn);
    });
    if (!spawned)
        return err(std::move(spawned.error()));
    worker.thread = std::move(*spawned);
    return worker;
}

}  // namespace morvel
