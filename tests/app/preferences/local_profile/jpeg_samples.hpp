// JPEGs for the avatar picker's tests, made with the library's encoder and then edited: a
// sequential or progressive image, a scan script of one's own, and scans written again after
// they were written. Rows are encoded one at a time, so a large image costs no large buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace morvel::testing {

struct JpegScan {
    std::vector<int> components;  // indices into the frame's components
    int ss = 0, se = 0, ah = 0, al = 0;
};

// How a test JPEG is made: its size, its components (1: grey, 3: colour) with the sample of
// each pixel, and its progression: none, the library's usual one, or a script of its own.
struct JpegRecipe {
    JDIMENSION width = 8;
    JDIMENSION height = 8;
    int components = 3;
    std::function<unsigned char(std::uint32_t x, std::uint32_t y, int component)> sample =
        [](std::uint32_t, std::uint32_t, int) { return static_cast<unsigned char>(90); };
    enum class Progression : std::uint8_t { None, Usual, Script } progression = Progression::None;
    std::vector<JpegScan> script;  // Script
    int quality = 75;
};

inline std::vector<std::uint8_t> encode_jpeg(const JpegRecipe& recipe) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = recipe.width;
    c.image_height = recipe.height;
    c.input_components = recipe.components;
    c.in_color_space = recipe.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, recipe.quality, TRUE);
    std::vector<jpeg_scan_info> scans;
    if (recipe.progression == JpegRecipe::Progression::Usual) {
        jpeg_simple_progression(&c);
    } else if (recipe.progression == JpegRecipe::Progression::Script) {
        for (const JpegScan& s : recipe.script) {
            jpeg_scan_info info{};
            info.comps_in_scan = static_cast<int>(s.components.size());
            for (std::size_t i = 0; i < s.components.size(); ++i)
                info.component_index[i] = s.components[i];
            info.Ss = s.ss;
            info.Se = s.se;
            info.Ah = s.ah;
            info.Al = s.al;
            scans.push_back(info);
        }
        c.scan_info = scans.data();
        c.num_scans = static_cast<int>(scans.size());
        c.progressive_mode = TRUE;
    }
    jpeg_start_compress(&c, TRUE);
    const auto components = static_cast<std::size_t>(recipe.components);
    std::vector<unsigned char> row(std::size_t{recipe.width} * components);
    JSAMPROW rows[1] = {row.data()};
    while (c.next_scanline < recipe.height) {
        const std::uint32_t y = c.next_scanline;
        for (std::uint32_t x = 0; x < recipe.width; ++x)
            for (std::size_t k = 0; k < components; ++k)
                row[x * components + k] = recipe.sample(x, y, static_cast<int>(k));
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// A w × h image of `components` with detail in every coefficient, progressive by `script`,
// or by the library's usual progression when it is empty.
inline std::vector<std::uint8_t> progressive_jpeg(JDIMENSION w, JDIMENSION h, int components,
                                                  const std::vector<JpegScan>& script = {},
                                                  int quality = 90) {
    JpegRecipe recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.components = components;
    recipe.sample = [](std::uint32_t x, std::uint32_t y, int k) {
        return static_cast<unsigned char>(((x * 7) ^ (y * 13) ^ (x * y >> 5)) + 40 * static_cast<std::uint32_t>(k));
    };
    recipe.progression = script.empty() ? JpegRecipe::Progression::Usual : JpegRecipe::Progression::Script;
    recipe.script = script;
    recipe.quality = quality;
    return encode_jpeg(recipe);
}

// The JPEG with its scan of index `scan` (from 0), header and data, written `copies` more
// times right after itself.
inline std::vector<std::uint8_t> with_repeated_scan(std::vector<std::uint8_t> jpeg,
                                                    std::size_t scan, std::size_t copies) {
    std::size_t at = 2;
    std::size_t seen = 0;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        std::size_t end = at + 2 + length;
        if (marker == 0xDA) {
            // The scan's data runs up to the next marker that is not a restart.
            while (end + 1 < jpeg.size() &&
                   !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] & 0xF8) != 0xD0))
                ++end;
            if (seen++ == scan) {
                const std::vector<std::uint8_t> one(jpeg.begin() + static_cast<long>(at),
                                                    jpeg.begin() + static_cast<long>(end));
                for (std::size_t i = 0; i < copies; ++i)
                    jpeg.insert(jpeg.begin() + static_cast<long>(end), one.begin(), one.end());
                return jpeg;
            }
        }
        at = end;
    }
    std::fprintf(stderr, "the JPEG has no scan %zu\n", scan);
    std::abort();
}

// A script for one grey component: the DC and each of the 63 AC coefficients in a first scan
// of their own at bit 1, then the DC's refinement to bit 0 and those of the first
// `refinements` AC coefficients: 65 + refinements scans.
inline std::vector<JpegScan> single_coefficient_script(int refinements) {
    std::vector<JpegScan> script;
    for (int k = 0; k < 64; ++k)
        script.push_back({{0}, k, k, 0, 1});
    for (int k = 0; k <= refinements; ++k)
        script.push_back({{0}, k, k, 1, 0});
    return script;
}

}  // namespace morvel::testing
