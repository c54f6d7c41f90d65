// Colour optimisation: histograms of the indexes the frames use, remapping the frames to new
// indexes, each table cut to what is used, and the choice, frame by frame, between the global
// table and a table of the frame's own.
#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <unordered_map>

#include "GIFExtensions.h"
#include "GIFLzw.h"
#include "GIFLzwEncoder.h"
#include "GIFModel.h"
#include "GIFOptimize.h"
#include "WorkMeter.h"

namespace {

std::array<uint64_t, 256> IndexCounts(TGIFSubImage* Frame) {
    std::array<uint64_t, 256> counts{};
    const uint8_t* p = Frame->GetData();
    if (!Frame->GetEmpty())
        for (uint32_t i = 0; i < Frame->GetDataSize(); ++i) ++counts[p[i]];
    work_meter::Count(Frame->GetDataSize());
    return counts;
}

// Pixels of Frame through Map, rows in file order (pass order when interlaced).
std::vector<uint8_t> EncodedFrame(TGIFSubImage* Frame, const std::array<uint8_t, 256>& Map) {
    const int width = Frame->GetWidth(), height = Frame->GetHeight();
    std::vector<uint8_t> pixels(size_t(width) * size_t(height));
    const uint8_t* source = Frame->GetData();
    uint8_t highest = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
        highest = std::max(highest, pixels[i] = Map[source[i]]);
    return gif_lzw::EncodeFrame(pixels.data(), width, height, Frame->GetInterlaced());
}

// What one frame draws with: how often each colour shows (the transparent index apart).
struct FrameColors {
    TGIFSubImage* frame = nullptr;
    std::map<uint32_t, uint64_t> colors;  // 0xRRGGBB -> pixels
    int transparent = -1;                 // the old transparent index, or -1
    uint64_t transparentCount = 0;
    std::array<uint64_t, 256> indexCounts{};
};

uint32_t Key(const TGIFColor& c) {
    return uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
}

FrameColors CountColors(TGIFSubImage* Frame) {
    FrameColors use;
    use.frame = Frame;
    use.indexCounts = IndexCounts(Frame);
    use.transparent = gif_optimize::TransparentIndexOf(Frame);
    const TGIFColorMap* map = Frame->GetActiveColorMap();
    for (int i = 0; i < 256; ++i) {
        const uint64_t n = use.indexCounts[size_t(i)];
        if (i == use.transparent)
            use.transparentCount = n;
        else if (n)
            use.colors[i < map->GetCount() ? Key(map->Entry(i)) : 0] += n;
    }
    return use;
}

// The new index of every old index of a frame, given where each colour now stands.
std::array<uint8_t, 256> IndexMap(const FrameColors& Use,
                                  const std::unordered_map<uint32_t, int>& Position,
                                  int Transparent) {
    std::array<uint8_t, 256> map{};
    const TGIFColorMap* table = Use.frame->GetActiveColorMap();
    for (int i = 0; i < 256; ++i) {
        if (i == Use.transparent)
            map[size_t(i)] = uint8_t(Transparent);
        else if (Use.indexCounts[size_t(i)])
            map[size_t(i)] = uint8_t(Position.at(i < table->GetCount() ? Key(table->Entry(i)) : 0));
    }
    return map;
}

// The frame's own table: its colours by use, the transparent index among them by its use.
std::vector<uint32_t> OwnTable(const FrameColors& Use, int& Transparent) {
    std::vector<std::pair<uint64_t, int64_t>> order;  // (count, colour or -1 for transparent)
    for (const auto& [color, count] : Use.colors) order.push_back({count, color});
    if (Use.transparent >= 0) order.push_back({Use.transparentCount, -1});
    std::stable_sort(order.begin(), order.end(),
                     [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<uint32_t> table;
    Transparent = -1;
    for (const auto& [count, color] : order) {
        if (color < 0) Transparent = int(table.size());
        table.push_back(color < 0 ? 0 : uint32_t(color));
    }
    return table;
}

void SetTable(TGIFColorMap* Map, const std::vector<uint32_t>& Colors) {
    const std::vector<TGIFColor> entries = gif_optimize::TableEntries(Colors);
    Map->ImportColorMap(entries.data(), int(entries.size()));
}

void ApplyMap(TGIFSubImage* Frame, const std::array<uint8_t, 256>& Map) {
    uint8_t* p = Frame->GetData();
    if (!Frame->GetEmpty())
        for (uint32_t i = 0; i < Frame->GetDataSize(); ++i) p[i] = Map[p[i]];
    if (TGIFGraphicControlExtension* gce = Frame->GetGraphicControlExtension())
        if (gce->GetTransparent())
            gce->SetTransparentColorIndex(Map[gce->GetTransparentColorIndex()]);
    Frame->FreeBitmap();
    Frame->FreeMask();
}

}  // namespace

// ---- one table -----------------------------------------------------------------------------

void TGIFColorMap::BuildHistogram(TUsageCount* Histogram) {
    for (int i = 0; i < 256; ++i) Histogram[i] = {i, 0};
    for (TGIFSubImage* frame : ColoredFrames()) {
        const std::array<uint64_t, 256> counts = IndexCounts(frame);
        for (int i = 0; i < 256; ++i) Histogram[i].Count += counts[size_t(i)];
    }
}

void TGIFColorMap::MapImages(const uint8_t* Map) {
    std::array<uint8_t, 256> map;
    std::copy_n(Map, 256, map.begin());
    for (TGIFSubImage* frame : ColoredFrames()) ApplyMap(frame, map);
}

void TGIFGlobalColorMap::MapImages(const uint8_t* Map) {
    TGIFColorMap::MapImages(Map);
    TGIFHeader* header = FOwnerHeader;
    if (header->GetBackgroundColorIndex() < FEntryCount)
        header->SetBackgroundColorIndex(Map[header->GetBackgroundColorIndex()]);
}

void TGIFColorMap::Optimize() {
    TUsageCount histogram[256];
    BuildHistogram(histogram);
    const std::vector<TGIFSubImage*> frames = ColoredFrames();
    // A transparent index stays apart: its pixels show nothing, whatever its colour.
    std::array<bool, 256> transparent{};
    for (TGIFSubImage* frame : frames)
        if (int t = gif_optimize::TransparentIndexOf(frame); t >= 0) transparent[size_t(t)] = true;
    // Equal colours are one colour (a transparent index stays apart: its pixels show
    // nothing, whatever its colour), counted together, ordered by use.
    struct Group {
        uint64_t count = 0;
        std::vector<int> indexes;
    };
    std::vector<Group> groups;
    std::map<uint32_t, size_t> groupOf;
    for (int i = 0; i < FEntryCount; ++i) {
        if (!histogram[i].Count && !transparent[size_t(i)]) continue;
        size_t g = groups.size();
        if (!transparent[size_t(i)]) g = groupOf.try_emplace(Key(FEntries[i]), g).first->second;
        if (g == groups.size()) groups.emplace_back();
        groups[g].count += histogram[i].Count;
        groups[g].indexes.push_back(i);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.count > b.count; });
    std::array<uint8_t, 256> map;
    std::iota(map.begin(), map.end(), uint8_t(0));
    std::vector<TGIFColor> entries;
    for (const Group& group : groups) {
        for (int i : group.indexes) map[size_t(i)] = uint8_t(entries.size());
        entries.push_back(FEntries[group.indexes.front()]);
    }
    // Indexes past the table stay past it: they show black, as before.
    for (int i = FEntryCount; i < 256; ++i)
        map[size_t(i)] = uint8_t(std::max<int>(i, int(entries.size())));
    if (int(entries.size()) == FEntryCount &&
        std::is_sorted(map.begin(), map.begin() + FEntryCount))
        return;
    MapImages(map.data());
    const bool sorted = FSortFlag;
    ImportColorMap(entries.data(), int(entries.size()));
    FSortFlag = sorted;
}

std::vector<TGIFSubImage*> TGIFGlobalColorMap::ColoredFrames() const {
    std::vector<TGIFSubImage*> frames;
    TGIFImage* image = FOwnerHeader->GetGIFImage();
    for (int i = 0; image && i < image->GetImages()->GetCount(); ++i) {
        TGIFSubImage* frame = image->GetImages()->GetImage(i);
        if (frame->GetColorMap()->GetCount() == 0) frames.push_back(frame);
    }
    return frames;
}

std::vector<TGIFSubImage*> TGIFLocalColorMap::ColoredFrames() const {
    return {FOwnerFrame};
}

// ---- the tables of an image ------------------------------------------------------------------

void TGIFImage::OptimizeColorMap() {
    std::vector<FrameColors> uses;
    for (int i = 0; i < FFrames->GetCount(); ++i) {
        TGIFSubImage* frame = FFrames->GetImage(i);
        if (frame->GetEmpty()) continue;
        // A frame without any colour table shows colours no table gives: leave it all alone.
        if (frame->GetActiveColorMap()->GetCount() == 0) return;
        uses.push_back(CountColors(frame));
    }
    // The global table: the colours of as many frames as fit, the largest frames first.
    std::vector<size_t> bySize(uses.size());
    std::iota(bySize.begin(), bySize.end(), size_t(0));
    std::stable_sort(bySize.begin(), bySize.end(), [&](size_t a, size_t b) {
        return uses[a].frame->GetDataSize() > uses[b].frame->GetDataSize();
    });
    std::map<uint32_t, uint64_t> global;
    for (size_t i : bySize) {
        std::map<uint32_t, uint64_t> joined = global;
        for (const auto& [color, count] : uses[i].colors) joined[color] += count;
        if (joined.size() <= 256) global = std::move(joined);
    }
    std::vector<std::pair<uint64_t, uint32_t>> order;
    for (const auto& [color, count] : global) order.push_back({count, color});
    std::stable_sort(order.begin(), order.end(),
                     [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<uint32_t> globalTable;
    std::unordered_map<uint32_t, int> globalPosition;
    for (const auto& [count, color] : order) {
        globalPosition[color] = int(globalTable.size());
        globalTable.push_back(color);
    }

    // Each frame takes the global table or one of its own, whichever writes smaller.
    struct Choice {
        std::vector<uint32_t> own;  // empty: the global table
        std::array<uint8_t, 256> map;
    };
    std::vector<Choice> choices;
    bool globalUsed = false;
    for (const FrameColors& use : uses) {
        int ownTransparent = -1;
        Choice own{OwnTable(use, ownTransparent), {}};
        std::unordered_map<uint32_t, int> ownPosition;
        for (int i = 0; i < int(own.own.size()); ++i)
            if (i != ownTransparent) ownPosition[own.own[size_t(i)]] = i;
        own.map = IndexMap(use, ownPosition, ownTransparent);
        const size_t ownBytes =
            EncodedFrame(use.frame, own.map).size() + gif_optimize::TableBytes(int(own.own.size()));

        bool fits = !globalTable.empty();
        for (const auto& entry : use.colors) fits = fits && globalPosition.count(entry.first);
        int transparent = 0;
        if (fits && use.transparent >= 0) {
            // Any index the frame does not draw with serves as its transparent one.
            std::vector<bool> drawn(256, false);
            for (const auto& entry : use.colors) drawn[size_t(globalPosition[entry.first])] = true;
            while (transparent < int(globalTable.size()) && drawn[size_t(transparent)])
                ++transparent;
            fits = transparent < int(globalTable.size());
        }
        if (fits) {
            const std::array<uint8_t, 256> map = IndexMap(use, globalPosition, transparent);
            if (EncodedFrame(use.frame, map).size() <= ownBytes) {
                choices.push_back({{}, map});
                globalUsed = true;
                continue;
            }
        }
        choices.push_back(std::move(own));
    }

    TGIFColorMap* header = GetColorMap();
    const TColor background = header->GetCount() ? GetBackgroundColor() : TColor(0);
    if (globalUsed)
        SetTable(header, globalTable);
    else
        header->Clear();
    for (size_t i = 0; i < uses.size(); ++i) {
        TGIFSubImage* frame = uses[i].frame;
        if (choices[i].own.empty())
            frame->GetColorMap()->Clear();
        else
            SetTable(frame->GetColorMap(), choices[i].own);
        frame->SetPalette(nullptr);
        ApplyMap(frame, choices[i].map);
    }
    // The background index names the same colour when the new table has it.
    uint8_t backgroundIndex = 0;
    if (auto at = globalPosition.find(Key(TGIFColorMap::Color2RGB(background)));
        globalUsed && at != globalPosition.end())
        backgroundIndex = uint8_t(at->second);
    FGIFHeader->SetBackgroundColorIndex(backgroundIndex);
    SetPalette(nullptr);
}
