// Building the font atlas at 100 % and 150 % interface scale: the program's fonts with the
// sizes the collaboration screens add, against the sizes every family had before them
// (each family at the common sizes only), in the same run. The counters give the atlas
// texture's width and height in pixels as the program uploads it (the height rounded up to a
// power of two), the height its glyphs really fill, and the number of glyphs; the goal is at
// most 2048 × 2048 at 150 %.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <span>

#include "ui/theme/fonts.hpp"

namespace {

using namespace morvel;

// The common sizes of every family: the first fonts of baked_fonts().
std::span<const ui::FamilySize> common_sizes() {
    return ui::baked_fonts().first(static_cast<std::size_t>(ui::kFontFamilyCount) *
                                   ui::kBakedSizeCount);
}

void build(benchmark::State& state, std::span<const ui::FamilySize> fonts) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    ImFontAtlas atlas;
    for (auto _ : state) {
        ui::build_font_atlas(atlas, scale, fonts);
        benchmark::DoNotOptimize(atlas.TexPixelsAlpha8);
    }
    int glyphs = 0;
    for (const ImFont* font : atlas.Fonts)
        glyphs += font->Glyphs.Size;
    state.counters["fonts"] = static_cast<double>(atlas.Fonts.Size);
    state.counters["glyphs"] = glyphs;
    state.counters["width_px"] = atlas.TexWidth;
    state.counters["height_px"] = atlas.TexHeight;
    state.counters["within_2048"] = atlas.TexWidth <= 2048 && atlas.TexHeight <= 2048 ? 1 : 0;
    // The same atlas packed without rounding its height up.
    ImFontAtlas packed;
    packed.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    ui::build_font_atlas(packed, scale, fonts);
    state.counters["filled_height_px"] = packed.TexHeight;
}

void BM_FontAtlasCommonSizes(benchmark::State& state) {
    build(state, common_sizes());
}
void BM_FontAtlasWithCollaborationSizes(benchmark::State& state) {
    build(state, ui::baked_fonts());
}

BENCHMARK(BM_FontAtlasCommonSizes)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FontAtlasWithCollaborationSizes)
    ->Arg(100)
    ->Arg(150)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
