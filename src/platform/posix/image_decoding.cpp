// PNG through libpng, JPEG through libjpeg-turbo. Both report errors by jumping out of the
// library with longjmp; every function below that sets the jump point holds only plain data,
// and whatever owns memory (the pixels, the row table) belongs to its caller, so the jump
// skips no destructor.
#include "platform/image_decoding.hpp"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace morvel::platform {

namespace {

constexpr char kEndsEarly[] = "the file ends before the image is complete";

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool ended_early;
};

// Called by libjpeg between the steps of reading a progressive file's scans, and so the place
// where a decode can be cancelled between them.
struct JpegProgress {
    jpeg_progress_mgr base;
    const CancelFlag* cancel;
};

}  // namespace

struct ImageDecoder::State {
    ImageFormat format = ImageFormat::Other;
    std::span<const std::uint8_t> data;
    std::size_t at = 0;  // PNG: the next byte libpng reads
    ImageHeader header;
    bool decoded = false;
    char message[JMSG_LENGTH_MAX + 64] = {};

    png_structp png = nullptr;
    png_infop png_info = nullptr;

    jpeg_decompress_struct jpeg{};
    JpegErrors jpeg_errors{};
    JpegProgress jpeg_progress{};
    bool jpeg_created = false;

    void set_message(const char* text) {
        std::snprintf(message, sizeof message, "%s", text != nullptr && *text ? text : "unknown");
    }

    ~State() {
        if (png != nullptr)
            png_destroy_read_struct(&png, &png_info, nullptr);
        if (jpeg_created)
            jpeg_destroy_decompress(&jpeg);
    }
};

namespace {

using State = ImageDecoder::State;

// ---- PNG ------------------------------------------------------------------------------------

void png_fail(png_structp png, png_const_charp text) {
    static_cast<State*>(png_get_error_ptr(png))->set_message(text);
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

void png_read_data(png_structp png, png_bytep out, std::size_t count) {
    State& s = *static_cast<State*>(png_get_io_ptr(png));
    if (count > s.data.size() - s.at)
        png_error(png, kEndsEarly);
    std::memcpy(out, s.data.data() + s.at, count);
    s.at += count;
}

bool png_open(State& s, const ImageDecoderLimits& limits) {
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, png_fail, png_ignore_warning);
    if (s.png == nullptr) {
        s.set_message("the PNG decoder could not be created");
        return false;
    }
    s.png_info = png_create_info_struct(s.png);
    if (s.png_info == nullptr) {
        s.set_message("the PNG decoder could not be created");
        return false;
    }
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_set_read_fn(s.png, &s, png_read_data);
    // The side limit is checked by the caller's rule below, with its own sentence.
    png_set_user_limits(s.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(s.png, static_cast<png_alloc_size_t>(limits.max_decoder_memory));
    png_read_info(s.png, s.png_info);
    s.header.width = png_get_image_width(s.png, s.png_info);
    s.header.height = png_get_image_height(s.png, s.png_info);
    s.header.channels = png_get_channels(s.png, s.png_info);
    s.header.bits_per_sample = png_get_bit_depth(s.png, s.png_info);
    return true;
}

// The EXIF block read with the header, copied out of libpng.
void png_take_exif(State& s) {
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(s.png, s.png_info, &length, &exif) != 0 && exif != nullptr)
        s.header.exif.assign(exif, exif + length);
}

bool cancelled(const CancelFlag* cancel) {
    return cancel != nullptr && is_cancelled(*cancel);
}

// Where png_decode puts each row and what it hands on: an interlaced image is combined over
// several passes, so the rows handed over are kept whole until the last pass (`kept`, one
// per row from `first`); every other row, and every row of an image without interlacing,
// goes to `scratch`.
struct PngRows {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    const ImageRowSink* sink = nullptr;
    const CancelFlag* cancel = nullptr;
    std::uint8_t* scratch = nullptr;
    std::uint8_t** kept = nullptr;
    bool interlaced = false;
};

bool png_decode(State& s, const PngRows& out) {
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    const int color = png_get_color_type(s.png, s.png_info);
    const int depth = png_get_bit_depth(s.png, s.png_info);
    const bool has_transparency = png_get_valid(s.png, s.png_info, PNG_INFO_tRNS) != 0;
    if (color == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(s.png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(s.png);
    if (has_transparency)
        png_set_tRNS_to_alpha(s.png);
    if (depth == 16)
        png_set_scale_16(s.png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(s.png);
    if ((color & PNG_COLOR_MASK_ALPHA) == 0 && !has_transparency)
        png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.png_info);
    if (png_get_rowbytes(s.png, s.png_info) != std::size_t{s.header.width} * 4)
        png_error(s.png, "the PNG colour layout is not supported");
    const std::uint32_t width = s.header.width;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < s.header.height; ++y) {
            if (cancelled(out.cancel)) {
                s.set_message(kImageDecodeCancelled);
                return false;
            }
            const bool wanted = y >= out.first && y - out.first < out.count;
            png_bytep row = out.interlaced && wanted ? out.kept[y - out.first] : out.scratch;
            png_read_row(s.png, row, nullptr);
            if (!out.interlaced && wanted)
                (*out.sink)(y, std::span<const std::uint8_t>(row, std::size_t{width} * 4));
        }
    }
    return true;
}

// ---- JPEG -----------------------------------------------------------------------------------

void jpeg_fail(j_common_ptr common) {
    auto* errors = reinterpret_cast<JpegErrors*>(common->err);
    auto* s = static_cast<State*>(common->client_data);
    char text[JMSG_LENGTH_MAX];
    (*common->err->format_message)(common, text);
    // A stream cut short ends in whatever the library stumbles on next; say what happened.
    s->set_message(errors->ended_early ? kEndsEarly : text);
    std::longjmp(errors->jump, 1);
}

// Warnings are not printed. Image data that ends early (the file ends, or a marker comes
// where the scan's data should go on) is remembered: the library would fill the rest of the
// picture with grey, so a small file could pass for a large image. A scan that does not
// continue the coefficients' progression is an error: the library would decode it all the
// same, and a file of such scans keeps it busy for as long as it has scans.
void jpeg_note(j_common_ptr common, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(common->err);
    const int code = common->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        errors->ended_early = true;
    if (level < 0 && code == JWRN_BOGUS_PROGRESSION)
        jpeg_fail(common);
}

void jpeg_check_cancel(j_common_ptr common) {
    const auto* progress = reinterpret_cast<const JpegProgress*>(common->progress);
    if (cancelled(progress->cancel)) {
        static_cast<State*>(common->client_data)->set_message(kImageDecodeCancelled);
        std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
    }
}

// Walks a JPEG's markers up to its end of image, skipping the entropy-coded data of each scan
// (where 0xFF is followed by 0x00 or a restart marker), and refuses it when it has more than
// `max_scans` scans (0: no bound) or when a scan brings coefficient bits that an earlier scan
// of the same component brought: a first scan of a coefficient (Ah 0) must be its first, and
// a refinement must continue at the bit where the last scan left it. A sequential scan covers
// every coefficient of its components. Anything else is left to the library to judge.
std::optional<std::string> check_jpeg_scans(std::span<const std::uint8_t> d,
                                            std::uint32_t max_scans) {
    const auto segment_length = [&](std::size_t at) {
        return at + 2 <= d.size() ? std::size_t{d[at]} << 8 | d[at + 1] : 0;
    };
    bool progressive = false;
    std::uint32_t scans = 0;
    // The bit position each coefficient of each component was brought to; -1 for none.
    std::map<std::uint8_t, std::array<int, 64>> bits;
    std::size_t at = 2;  // after the start of image
    while (at + 1 < d.size()) {
        if (d[at] != 0xFF) {
            return std::nullopt;  // not a marker where one belongs: the library says why
        }
        const std::uint8_t marker = d[at + 1];
        at += 2;
        if (marker == 0xFF) {
            --at;  // fill byte
            continue;
        }
        if (marker == 0xD9)
            break;  // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // no length
        const std::size_t length = segment_length(at);
        if (length < 2 || at + length > d.size())
            return std::nullopt;
        const std::uint8_t* seg = d.data() + at + 2;
        const std::size_t n = length - 2;
        if (marker == 0xC2 || marker == 0xCA)
            progressive = true;
        if (marker == 0xDA) {
            if (max_scans != 0 && ++scans > max_scans)
                return "the JPEG has more than " + std::to_string(max_scans) + " scans";
            const std::size_t components = n >= 1 ? seg[0] : 0;
            if (n < 4 + 2 * components)
                return std::nullopt;
            const std::size_t ss = progressive ? seg[1 + 2 * components] : 0;
            const std::size_t se = progressive ? seg[2 + 2 * components] : 63;
            const int ah = progressive ? seg[3 + 2 * components] >> 4 : 0;
            const int al = progressive ? seg[3 + 2 * components] & 0x0F : 0;
            for (std::size_t c = 0; c < components && ss <= se && se < 64; ++c) {
                auto [it, added] = bits.try_emplace(seg[1 + 2 * c]);
                if (added)
                    it->second.fill(-1);
                for (std::size_t k = ss; k <= se; ++k) {
                    int& bit = it->second[k];
                    if (ah == 0 ? bit != -1 : bit != ah)
                        return std::string("the JPEG's scans repeat coefficients it already holds");
                    bit = al;
                }
            }
            // The scan's data runs up to the next marker.
            at += length;
            while (at + 1 < d.size() &&
                   !(d[at] == 0xFF && d[at + 1] != 0x00 && (d[at + 1] < 0xD0 || d[at + 1] > 0xD7)))
                ++at;
            continue;
        }
        at += length;
    }
    return std::nullopt;
}

bool jpeg_open(State& s, const ImageDecoderLimits& limits) {
    s.jpeg.err = jpeg_std_error(&s.jpeg_errors.base);
    s.jpeg_errors.base.error_exit = jpeg_fail;
    s.jpeg_errors.base.emit_message = jpeg_note;
    s.jpeg.client_data = &s;
    if (setjmp(s.jpeg_errors.jump))
        return false;
    jpeg_create_decompress(&s.jpeg);
    s.jpeg_created = true;
    s.jpeg_progress.base.progress_monitor = jpeg_check_cancel;
    s.jpeg.progress = &s.jpeg_progress.base;
    // Memory the library would take beyond this is refused, not swapped to a file.
    s.jpeg.mem->max_memory_to_use = static_cast<long>(limits.max_decoder_memory);
    jpeg_mem_src(&s.jpeg, s.data.data(), static_cast<unsigned long>(s.data.size()));
    jpeg_save_markers(&s.jpeg, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&s.jpeg, TRUE);
    if (s.jpeg_errors.ended_early) {
        s.set_message(kEndsEarly);
        return false;
    }
    s.header.width = s.jpeg.image_width;
    s.header.height = s.jpeg.image_height;
    s.header.channels = static_cast<std::uint32_t>(s.jpeg.num_components);
    s.header.bits_per_sample = static_cast<std::uint32_t>(s.jpeg.data_precision);
    return true;
}

void jpeg_take_exif(State& s) {
    static const std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr m = s.jpeg.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= sizeof kExif &&
            std::memcmp(m->data, kExif, sizeof kExif) == 0) {
            s.header.exif.assign(m->data + sizeof kExif, m->data + m->data_length);
            return;
        }
    }
}

// Decodes every row into `scratch` and hands rows first ..< first + count to `sink`.
bool jpeg_decode(State& s, std::uint32_t first, std::uint32_t count, const ImageRowSink& sink,
                 const CancelFlag* cancel, std::uint8_t* scratch) {
    if (setjmp(s.jpeg_errors.jump))
        return false;
    s.jpeg_progress.cancel = cancel;
    s.jpeg.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&s.jpeg);
    if (s.jpeg.output_width != s.header.width || s.jpeg.output_height != s.header.height ||
        s.jpeg.output_components != 4) {
        s.set_message("the JPEG colour layout is not supported");
        return false;
    }
    const std::size_t stride = std::size_t{s.header.width} * 4;
    while (s.jpeg.output_scanline < s.jpeg.output_height && !s.jpeg_errors.ended_early) {
        if (cancelled(cancel)) {
            s.set_message(kImageDecodeCancelled);
            return false;
        }
        const std::uint32_t y = s.jpeg.output_scanline;
        JSAMPROW row = scratch;
        jpeg_read_scanlines(&s.jpeg, &row, 1);
        if (y >= first && y - first < count && !s.jpeg_errors.ended_early)
            sink(y, std::span<const std::uint8_t>(scratch, stride));
    }
    if (s.jpeg_errors.ended_early) {
        s.set_message(kEndsEarly);
        return false;
    }
    jpeg_finish_decompress(&s.jpeg);
    return true;
}

}  // namespace

ImageFormat sniff_image_format(std::span<const std::uint8_t> d) {
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (d.size() >= sizeof png && std::memcmp(d.data(), png, sizeof png) == 0)
        return ImageFormat::Png;
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return ImageFormat::Jpeg;
    return ImageFormat::Other;
}

std::uint64_t ImageHeader::decoded_bytes() const {
    const std::uint64_t sample_bytes = bits_per_sample > 8 ? 2 : 1;
    return std::uint64_t{width} * height * 4 * sample_bytes;
}

Result<ImageDecoder, std::string> ImageDecoder::open(ImageFormat format,
                                                     std::span<const std::uint8_t> data,
                                                     const ImageDecoderLimits& limits) {
    auto state = std::make_unique<State>();
    state->format = format;
    state->data = data;
    bool opened = false;
    switch (format) {
        case ImageFormat::Png:
            opened = png_open(*state, limits);
            if (opened)
                png_take_exif(*state);
            break;
        case ImageFormat::Jpeg:
            opened = jpeg_open(*state, limits);
            if (opened) {
                jpeg_take_exif(*state);
                if (auto refused = check_jpeg_scans(data, limits.max_scans))
                    return err(std::move(*refused));
            }
            break;
        case ImageFormat::Other:
            state->set_message("the data is neither PNG nor JPEG");
            break;
    }
    if (!opened)
        return err(std::string(state->message));
    const ImageHeader& h = state->header;
    if (h.width > limits.max_side || h.height > limits.max_side)
        return err("the image measures " + std::to_string(h.width) + " × " +
                   std::to_string(h.height) + " pixels, more than " +
                   std::to_string(limits.max_side) + " in a direction");
    return ImageDecoder(std::move(state));
}

ImageDecoder::ImageDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
ImageDecoder::ImageDecoder(ImageDecoder&&) noexcept = default;
ImageDecoder& ImageDecoder::operator=(ImageDecoder&&) noexcept = default;
ImageDecoder::~ImageDecoder() = default;

const ImageHeader& ImageDecoder::header() const { return state_->header; }

Result<std::vector<std::uint8_t>, std::string> ImageDecoder::decode_rgba() {
    const std::size_t stride = std::size_t{state_->header.width} * 4;
    std::vector<std::uint8_t> pixels(stride * state_->header.height);
    auto done = decode_rows(0, state_->header.height,
                            [&](std::uint32_t y, std::span<const std::uint8_t> row) {
                                std::memcpy(pixels.data() + y * stride, row.data(), stride);
                            });
    if (!done)
        return err(std::move(done.error()));
    return pixels;
}

Result<void, std::string> ImageDecoder::decode_rows(std::uint32_t first, std::uint32_t count,
                                                    const ImageRowSink& sink,
                                                    const CancelFlag* cancel) {
    State& s = *state_;
    if (s.decoded)
        return err(std::string("the image was decoded already"));
    s.decoded = true;
    first = std::min(first, s.header.height);
    count = std::min(count, s.header.height - first);
    const std::size_t stride = std::size_t{s.header.width} * 4;
    std::vector<std::uint8_t> scratch(stride);
    bool done = false;
    if (s.format == ImageFormat::Png) {
        const bool interlaced =
            png_get_interlace_type(s.png, s.png_info) != PNG_INTERLACE_NONE;
        std::vector<std::vector<std::uint8_t>> kept(interlaced ? count : 0);
        std::vector<std::uint8_t*> kept_rows;
        for (auto& row : kept) {
            row.resize(stride);
            kept_rows.push_back(row.data());
        }
        done = png_decode(s, PngRows{first, count, &sink, cancel, scratch.data(), kept_rows.data(),
                                     interlaced});
        // Each kept row goes as soon as it is handed over.
        for (std::uint32_t i = 0; done && i < kept.size(); ++i) {
            sink(first + i, kept[i]);
            std::vector<std::uint8_t>().swap(kept[i]);
        }
    } else {
        done = jpeg_decode(s, first, count, sink, cancel, scratch.data());
    }
    if (!done)
        return err(std::string(s.message));
    return {};
}

}  // namespace morvel::platform
