/*
 * Finds the palette entry for a colour in several ways. One is a plain scan of the whole palette.
 * The fast lookup builds a candidate list for each 5-bit cell the first time a colour falls in
 * that cell, and its Search walks that list. The grey, black-and-white and web lookups compute the
 * index by arithmetic alone. The fixed palettes that the reductions map onto are built here too.
 */
#include "GIFColorLookup.h"

#include <algorithm>
#include <climits>

// Keeps the first entry at the least distance because only a strictly smaller distance replaces
// it. An empty palette would give 0.
uint8_t NearestByScan(const std::vector<TGIFColor>& Palette, TGIFColor Color) {
    int best = 0, bestDistance = INT_MAX;
    for (size_t i = 0; i < Palette.size(); ++i) {
        const int d = color_distance::Between(Color, Palette[i]);
        if (d < bestDistance) bestDistance = d, best = int(i);
    }
    return uint8_t(best);
}

// ---- TFastColorLookup -------------------------------------------------------------------------

TFastColorLookup::TFastColorLookup(std::vector<TGIFColor> Palette)
    : TColorLookup(std::move(Palette)),
      FRemembered(size_t(1) << kRememberedBits),
      FFirst(kCells, -1),
      FCount(kCells, 0) {
    // Search always reads candidate[0] and indexes are uint8_t. So the palette is never empty (one
    // black entry is added) and is cut to 256.
    if (FPalette.empty()) FPalette.push_back({0, 0, 0});
    if (FPalette.size() > 256) FPalette.resize(256);
}

namespace {
// Squared distance, along one channel, from Value to the nearest and the farthest of Low..High.
int NearSquare(int Value, int Low, int High) {
    // For example, Value 10 against 16..23 gives d = 6, so 36. A value inside the range gives 0.
    const int d = Value < Low ? Low - Value : Value > High ? Value - High : 0;
    return d * d;
}
int FarSquare(int Value, int Low, int High) {
    // The farthest point of a range is always one of its two ends.
    const int d = std::max(std::abs(Value - Low), std::abs(Value - High));
    return d * d;
}
}  // namespace

// The cell number holds red in bits 10..14, green in 5..9 and blue in 0..4. Each is shifted left
// by 3 to give the cell's low corner, and each channel spans low..low+7. Cell 32767 covers
// 248..255 on every channel.
void TFastColorLookup::FindCandidates(int Cell) {
    const int r0 = (Cell >> 10) << 3, g0 = ((Cell >> 5) & 31) << 3, b0 = (Cell & 31) << 3;
    const int n = int(FPalette.size());
    std::vector<int> nearest(size_t(n), 0);
    int bound = INT_MAX;  // the least, over the entries, of the farthest corner's distance
    for (int i = 0; i < n; ++i) {
        const TGIFColor c = FPalette[size_t(i)];
        using namespace color_distance;
        // The weighted distance is a sum over the channels, so adding each channel's own minimum
        // gives the least distance from the entry to any colour of the cell.
        nearest[size_t(i)] = kWeightRed * NearSquare(c.Red, r0, r0 + 7) +
                             kWeightGreen * NearSquare(c.Green, g0, g0 + 7) +
                             kWeightBlue * NearSquare(c.Blue, b0, b0 + 7);
        const int far = kWeightRed * FarSquare(c.Red, r0, r0 + 7) +
                        kWeightGreen * FarSquare(c.Green, g0, g0 + 7) +
                        kWeightBlue * FarSquare(c.Blue, b0, b0 + 7);
        // Every colour of the cell lies within bound of the entry that set it. An entry whose
        // nearest approach exceeds bound can never be the nearest anywhere in the cell.
        bound = std::min(bound, far);
    }
    // Nearest approach first: a search can stop at the first entry whose approach to the cell
    // is already farther than the best distance found.
    std::vector<uint8_t> order;
    // Uses <= rather than < so that an entry tied at exactly bound stays in, and the lowest-index
    // tie-break in Search still sees it.
    for (int i = 0; i < n; ++i)
        if (nearest[size_t(i)] <= bound) order.push_back(uint8_t(i));
    // The stable sort keeps entries of equal approach in index order.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint8_t a, uint8_t b) { return nearest[a] < nearest[b]; });
    // All cells share FCandidates. A cell keeps its offset and count, and a count of at most 256
    // fits in uint16_t.
    FFirst[size_t(Cell)] = int32_t(FCandidates.size());
    for (uint8_t i : order) FCandidates.push_back({i, nearest[i]});
    FCount[size_t(Cell)] = uint16_t(order.size());
}

// ---- grey, black and white, web ----------------------------------------------------------------

namespace {
std::vector<TGIFColor> Greys(int Levels) {
    std::vector<TGIFColor> greys;
    for (int i = 0; i < Levels; ++i) {
        // Rounds i * 255 / (Levels - 1). Levels is at least 2 after the clamp, so this never
        // divides by zero. With Levels 4 the greys are 0, 85, 170 and 255.
        const auto v = uint8_t((i * 255 + (Levels - 1) / 2) / (Levels - 1));
        greys.push_back({v, v, v});
    }
    return greys;
}
}  // namespace

TGrayScaleLookup::TGrayScaleLookup(int Levels)
    : TColorLookup(Greys(std::clamp(Levels, 2, 256))), FLevels(std::clamp(Levels, 2, 256)) {}

uint8_t TGrayScaleLookup::Lookup(int Red, int Green, int Blue, TGIFColor& Color) {
    // Gray peaks at 255, so index stays within 0..FLevels - 1. With 4 levels, grey 128 gives (384
    // + 127) / 255 = 2, which is the 170 entry.
    const int index = (Gray(Red, Green, Blue) * (FLevels - 1) + 127) / 255;
    Color = FPalette[size_t(index)];
    return uint8_t(index);
}

TMonochromeLookup::TMonochromeLookup() : TColorLookup({{0, 0, 0}, {255, 255, 255}}) {}

uint8_t TMonochromeLookup::Lookup(int Red, int Green, int Blue, TGIFColor& Color) {
    const int index = TGrayScaleLookup::Gray(Red, Green, Blue) < 128 ? 0 : 1;
    Color = FPalette[size_t(index)];
    return uint8_t(index);
}

TWebColorLookup::TWebColorLookup() : TColorLookup(fixed_palette::Web216()) {}

uint8_t TWebColorLookup::Lookup(int Red, int Green, int Blue, TGIFColor& Color) {
    // (v + 25) / 51 rounds to the nearest level 0..5. For example 25 gives 0, 26 gives 1 and 255
    // gives 5. The index matches the order Web216 builds.
    const int r = (Red + 25) / 51, g = (Green + 25) / 51, b = (Blue + 25) / 51;
    Color = {uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)};
    return uint8_t(r * 36 + g * 6 + b);
}

// ---- fixed palettes ---------------------------------------------------------------------------

namespace fixed_palette {
std::vector<TGIFColor> Windows20() {
    return {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
            {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
            {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
            {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
}

std::vector<TGIFColor> Web216() {
    std::vector<TGIFColor> cube;
    // Red is the outer loop and blue the inner one, so entry r * 36 + g * 6 + b has levels r, g
    // and b times 51.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                cube.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
    return cube;
}

std::vector<TGIFColor> Windows256() {
    std::vector<TGIFColor> palette = Windows20();
    const auto add = [&palette](TGIFColor c) {
        // Skips a colour already present and stops at 256 entries.
        if (palette.size() < 256 && std::find(palette.begin(), palette.end(), c) == palette.end())
            palette.push_back(c);
    };
    // Eight corners of the cube repeat colours of the 20, so 208 cube colours are added. That
    // makes 228 and leaves 28 slots for greys.
    for (TGIFColor c : Web216()) add(c);
    // Greys between the cube's fill what is left.
    for (int k = 1; k < 64 && palette.size() < 256; ++k) {
        // Rounds k * 255 / 64. A grey already present, such as 128 at k = 32, is skipped by add.
        const auto v = uint8_t((k * 255 + 32) / 64);
        add({v, v, v});
    }
    return palette;
}

std::vector<TGIFColor> WindowsGray() {
    return {{0, 0, 0}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}};
}
}  // namespace fixed_palette
