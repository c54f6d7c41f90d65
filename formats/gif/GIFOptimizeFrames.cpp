// Rebuilding the frames of an animation from what it shows.
//
// Each composed frame is compared with what the screen holds when the new frame comes: only
// the rectangle around the pixels that change is written, and within it the pixels that do not
// change either keep their colour or become the transparent index, whichever the LZW data
// codes smaller (three fillings are tried: all transparent, all in colour, and transparent
// except where the colour continues the run before it). What the screen holds depends on the
// disposal of the frame before: none (the composed frame), previous (the screen before that
// frame) or background (that frame's rectangle cleared, which is the only way to make a pixel
// transparent again); the optimiser tries each that can give the next frame and keeps the
// smallest. Frames that show what the frame before showed are merged into it.
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <optional>

#include "GIFExtensions.h"
#include "GIFLzw.h"
#include "GIFLzwEncoder.h"
#include "GIFModel.h"
#include "GIFOptimize.h"
#include "WorkMeter.h"

using gif_optimize::TScreen;

namespace {

const TRect kNoRect{0, 0, 0, 0};  // progress concerns no part of the picture

// A rectangle of the screen, right and bottom excluded.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    void Join(const Box& o) {
        if (o.Empty()) return;
        if (Empty()) {
            *this = o;
            return;
        }
        left = std::min(left, o.left), top = std::min(top, o.top);
        right = std::max(right, o.right), bottom = std::max(bottom, o.bottom);
    }
    void Join(int x, int y) { Join(Box{x, y, x + 1, y + 1}); }
};

// Up to 256 values (screen colours, 0 for transparent) and how often each shows.
class ValueTable {
  public:
    // The value's slot, counted once more; -1 once a 257th value comes.
    int Add(uint32_t value) {
        int slot = Find(value);
        if (index_[slot] < 0) {
            if (count_ == 256) return -1;
            index_[slot] = int16_t(count_);
            keys_[slot] = value;
            values_[count_] = value;
            uses_[count_] = 0;
            ++count_;
        }
        ++uses_[index_[slot]];
        return index_[slot];
    }
    int Count() const { return count_; }
    uint32_t Value(int i) const { return values_[i]; }
    uint64_t Uses(int i) const { return uses_[i]; }
    int IndexOf(uint32_t value) const { return index_[Find(value)]; }

  private:
    static constexpr int kSlots = 1024;
    int Find(uint32_t value) const {
        int slot = int((value * 2654435761u) >> 22);
        while (index_[slot] >= 0 && keys_[slot] != value) slot = (slot + 1) & (kSlots - 1);
        return slot;
    }
    std::array<int16_t, kSlots> index_ = [] {
        std::array<int16_t, kSlots> a;
        a.fill(-1);
        return a;
    }();
    std::array<uint32_t, kSlots> keys_{};
    std::array<uint32_t, 256> values_{};
    std::array<uint64_t, 256> uses_{};
    int count_ = 0;
};

// One frame to write: where it lies, its pixels, its own colour table.
struct Plan {
    Box box;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> colors;  // by index; 0 at the transparent index
    int transparent = -1;
    size_t bytes = 0;  // what the frame would cost in the file
};

enum class Filling { kTransparent, kColor, kRuns };

// The frame that turns Before into After on a screen Width wide: the pixels that change, in
// at least the box Least; the others filled as asked. None when a changing pixel would have
// to become transparent, or more than 256 values are needed. With NeedsTransparent the frame
// gets a transparent index even when no pixel takes it.
std::optional<Plan> PlanWith(const TScreen& Before, const TScreen& After, int Width, Box box,
                             bool Interlaced, Filling filling, bool NeedsTransparent) {
    const size_t stride = size_t(Width);
    std::vector<uint32_t> values(size_t(box.Width()) * size_t(box.Height()));
    ValueTable table;
    for (int y = box.top; y < box.bottom; ++y) {
        const uint32_t* before = Before.data() + size_t(y) * stride;
        const uint32_t* after = After.data() + size_t(y) * stride;
        uint32_t* out = values.data() + size_t(y - box.top) * size_t(box.Width());
        uint32_t last = 1;  // no screen value
        for (int x = box.left; x < box.right; ++x) {
            uint32_t v = after[x];
            if (before[x] == v && v != 0) {
                if (filling == Filling::kTransparent || (filling == Filling::kRuns && last != v))
                    v = 0;
            }
            out[x - box.left] = last = v;
            if (table.Add(v) < 0) return std::nullopt;
        }
    }
    if (NeedsTransparent && table.IndexOf(0) < 0) {
        if (table.Count() == 256) return std::nullopt;
        table.Add(0);
    }
    // Indexes by use: the codes for the common values stay short.
    std::vector<int> order(size_t(table.Count()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return table.Uses(a) > table.Uses(b); });
    std::array<uint8_t, 256> rank{};
    Plan plan;
    plan.box = box;
    for (size_t i = 0; i < order.size(); ++i) {
        rank[size_t(order[i])] = uint8_t(i);
        plan.colors.push_back(table.Value(order[i]));
        if (table.Value(order[i]) == 0) plan.transparent = int(i);
    }
    plan.pixels.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        plan.pixels[i] = rank[size_t(table.IndexOf(values[i]))];
    plan.bytes =
        gif_lzw::EncodeFrame(plan.pixels.data(), box.Width(), box.Height(), Interlaced).size() +
        gif_optimize::TableBytes(int(plan.colors.size())) + sizeof(TImageDescriptor);
    work_meter::CountArea(box.Width(), box.Height());
    return plan;
}

// The box of the pixels that differ; none when one of them would have to turn transparent.
std::optional<Box> ChangedBox(const TScreen& Before, const TScreen& After, int Width, int Height) {
    Box box;
    for (int y = 0; y < Height; ++y) {
        const uint32_t* before = Before.data() + size_t(y) * size_t(Width);
        const uint32_t* after = After.data() + size_t(y) * size_t(Width);
        int first = -1, last = -1;
        for (int x = 0; x < Width; ++x)
            if (before[x] != after[x]) {
                if (after[x] == 0) return std::nullopt;
                if (first < 0) first = x;
                last = x;
            }
        if (first >= 0) box.Join(Box{first, y, last + 1, y + 1});
    }
    work_meter::CountArea(Width, Height);
    return box;
}

// The smallest frame that turns Before into After (in at least the box Least), or none.
std::optional<Plan> BestPlan(const TScreen& Before, const TScreen& After, int Width, int Height,
                             Box Least, bool Interlaced, bool NeedsTransparent) {
    std::optional<Box> changed = ChangedBox(Before, After, Width, Height);
    if (!changed) return std::nullopt;
    Box box = *changed;
    box.Join(Least);
    if (box.Empty()) box = Box{0, 0, 1, 1};  // a frame that changes nothing still has a pixel
    std::optional<Plan> best;
    for (Filling filling : {Filling::kTransparent, Filling::kColor, Filling::kRuns}) {
        std::optional<Plan> plan =
            PlanWith(Before, After, Width, box, Interlaced, filling, NeedsTransparent);
        if (plan && (!best || plan->bytes < best->bytes)) best = std::move(plan);
    }
    return best;
}

void Clear(TScreen& Screen, int Width, const Box& box) {
    for (int y = box.top; y < box.bottom; ++y)
        std::fill_n(Screen.begin() + ptrdiff_t(size_t(y) * size_t(Width) + size_t(box.left)),
                    box.Width(), 0u);
}

// The box of the pixels that show in Shown and are transparent in Next.
Box VanishingBox(const TScreen& Shown, const TScreen& Next, int Width, int Height) {
    Box box;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const size_t at = size_t(y) * size_t(Width) + size_t(x);
            if (Shown[at] != 0 && Next[at] == 0) box.Join(x, y);
        }
    return box;
}

}  // namespace

// The rebuilding itself. A class, so that it may reach the image's pixel budget.
class TGIFOptimizer {
  public:
    explicit TGIFOptimizer(TGIFImage* Image) : image_(Image) {}
    // Replaces the frames; answers false, changing nothing, when the animation cannot be
    // rebuilt (no logical screen, a frame without colours, more than 256 colours where one
    // frame must show them).
    bool Rebuild(bool Merge);

  private:
    struct OutFrame {
        Plan plan;
        int disposal = dmNone;
        uint32_t delay = 0;
        bool interlaced = false;
        bool userInput = false;
        std::vector<TGIFExtension*> carried;  // of the old frames, copied when writing
    };
    void Write(std::vector<OutFrame>& Frames, std::vector<TGIFExtension*> Trailing);

    TGIFImage* image_;
};

namespace {
bool IsControl(TGIFExtension* e) {
    return dynamic_cast<TGIFGraphicControlExtension*>(e) != nullptr;
}
}  // namespace

bool TGIFOptimizer::Rebuild(bool Merge) {
    const int width = image_->GetWidth(), height = image_->GetHeight();
    TGIFImageList* frames = image_->GetImages();
    if (width == 0 || height == 0) return false;
    int64_t sources = 0;
    for (int i = 0; i < frames->GetCount(); ++i) {
        TGIFSubImage* frame = frames->GetImage(i);
        if (frame->GetEmpty()) continue;
        if (frame->GetActiveColorMap()->GetCount() == 0) return false;
        sources += int64_t(frame->GetWidth()) * frame->GetHeight();
    }
    // The screens held at once: the composer's two, the frame before, the screen before it,
    // the one a trial disposal makes.
    constexpr int kScreens = 5;
    for (int i = 0; i < kScreens; ++i)
        image_->FPixelBudget.ClaimRendered(width, height, sources, 4);
    struct Release {
        TGIFImage* image;
        int width, height;
        ~Release() {
            for (int i = 0; i < kScreens; ++i) image->FPixelBudget.Release(width, height);
        }
    } release{image_, width, height};

    gif_optimize::TComposer composer(width, height);
    const size_t area = size_t(width) * size_t(height);
    TScreen shown(area, 0), before(area, 0), trial;
    std::vector<OutFrame> out;
    std::vector<TGIFExtension*> pending;  // extensions of frames without pixels
    for (int i = 0; i < frames->GetCount(); ++i) {
        image_->Progress(image_, psRunning, uint8_t(MulDiv(i, 100, frames->GetCount())), false,
                         kNoRect, gif_text::SOptimizing);
        TGIFSubImage* frame = frames->GetImage(i);
        std::vector<TGIFExtension*> carried = pending;
        TGIFExtensionList* list = frame->GetExtensions();
        for (int e = 0; e < list->GetCount(); ++e)
            if (!IsControl(list->GetExtension(e))) carried.push_back(list->GetExtension(e));
        if (frame->GetEmpty()) {
            pending = std::move(carried);
            continue;
        }
        pending.clear();
        TGIFGraphicControlExtension* control = frame->GetGraphicControlExtension();
        OutFrame next;
        next.delay = control ? control->GetDelay() : 0;
        next.userInput = control && control->GetUserInput();
        next.interlaced = frame->GetInterlaced();
        next.carried = std::move(carried);
        const TScreen& now = composer.Paint(frame);

        if (!out.empty()) {
            OutFrame& last = out.back();
            // Frames shorter than the players' shortest delay are shown longer than they ask,
            // so only frames that each last their own time are merged.
            const bool timed = next.delay >= uint32_t(GIFMinimumDelay) &&
                               last.delay >= uint32_t(GIFMinimumDelay) &&
                               last.delay + next.delay <= 0xFFFF;
            if (Merge && timed && next.carried.empty() && !next.userInput && !last.userInput &&
                now == shown) {
                last.delay += next.delay;
                continue;
            }
        }
        if (out.empty()) {
            std::optional<Plan> plan =
                BestPlan(before, now, width, height, Box{}, next.interlaced, false);
            if (!plan) return false;
            next.plan = std::move(*plan);
        } else {
            OutFrame& last = out.back();
            // Disposal none: the next frame comes onto the frame shown.
            std::optional<Plan> best =
                BestPlan(shown, now, width, height, Box{}, next.interlaced, false);
            int disposal = dmNone;
            int64_t cost = best ? int64_t(best->bytes) : INT64_MAX;
            // Previous: onto what lay before the last frame.
            if (std::optional<Plan> plan =
                    BestPlan(before, now, width, height, Box{}, next.interlaced, false);
                plan && int64_t(plan->bytes) < cost) {
                cost = int64_t(plan->bytes), best = std::move(plan), disposal = dmPrevious;
            }
            // Background: the last frame's box, grown over what must vanish, is cleared; the
            // last frame is written again in that box, which may cost more or less.
            Box cleared = last.plan.box;
            cleared.Join(VanishingBox(shown, now, width, height));
            std::optional<Plan> grown =
                BestPlan(before, shown, width, height, cleared, last.interlaced, true);
            if (grown) {
                trial = shown;
                Clear(trial, width, grown->box);
                std::optional<Plan> plan =
                    BestPlan(trial, now, width, height, Box{}, next.interlaced, false);
                const int64_t change = int64_t(grown->bytes) - int64_t(last.plan.bytes);
                if (plan && int64_t(plan->bytes) + change < cost) {
                    cost = int64_t(plan->bytes) + change;
                    best = std::move(plan), disposal = dmBackground;
                }
            }
            if (!best) return false;
            last.disposal = disposal;
            if (disposal == dmBackground) {
                last.plan = std::move(*grown);
                before.swap(trial);
            } else if (disposal == dmNone) {
                before = shown;
            }  // previous: the screen before the next frame is the one before the last
            next.plan = std::move(*best);
        }
        shown = now;
        out.push_back(std::move(next));
    }
    Write(out, std::move(pending));
    return true;
}

void TGIFOptimizer::Write(std::vector<OutFrame>& Frames, std::vector<TGIFExtension*> Trailing) {
    auto copyOf = [](TGIFExtension* original, TGIFSubImage* frame) {
        TMemoryStream bytes;
        original->SaveToStream(&bytes);
        bytes.SetPosition(0);
        std::unique_ptr<TGIFExtension> copy(original->ClassType()->Create(frame));
        copy->LoadFromStream(&bytes);
        frame->GetExtensions()->Add(std::move(copy));
    };
    std::vector<std::unique_ptr<TGIFSubImage>> made;
    for (OutFrame& f : Frames) {
        auto frame = std::make_unique<TGIFSubImage>(image_);
        for (TGIFExtension* e : f.carried) copyOf(e, frame.get());
        const Box& box = f.plan.box;
        frame->DoSetBounds(box.left, box.top, box.Width(), box.Height());
        frame->SetInterlaced(f.interlaced);
        std::memcpy(frame->GetData(), f.plan.pixels.data(), f.plan.pixels.size());
        const std::vector<TGIFColor> colors = gif_optimize::TableEntries(f.plan.colors);
        frame->GetColorMap()->ImportColorMap(colors.data(), int(colors.size()));
        if (f.delay || f.disposal != dmNone || f.plan.transparent >= 0 || f.userInput) {
            auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
            control->SetDelay(uint16_t(f.delay));
            control->SetDisposal(TDisposalMethod(f.disposal));
            control->SetUserInput(f.userInput);
            if (f.plan.transparent >= 0) {
                control->SetTransparent(true);
                control->SetTransparentColorIndex(uint8_t(f.plan.transparent));
            }
            frame->GetExtensions()->Add(std::move(control));
        }
        made.push_back(std::move(frame));
    }
    if (!Trailing.empty()) {
        auto holder = std::make_unique<TGIFSubImage>(image_);
        for (TGIFExtension* e : Trailing) copyOf(e, holder.get());
        made.push_back(std::move(holder));
    }
    TGIFImageList* list = image_->GetImages();
    list->Clear();
    for (auto& frame : made) list->Add(std::move(frame));
}

// ---- the operation -------------------------------------------------------------------------

namespace {

// Frames that show what the frame before showed, and leave the screen as it was, go; their
// time goes to the frame before.
void MergeStillFrames(TGIFImage* Image) {
    TGIFImageList* frames = Image->GetImages();
    gif_optimize::TComposer composer(Image->GetWidth(), Image->GetHeight());
    uint64_t last = 0;
    TGIFSubImage* kept = nullptr;
    for (int i = 0; i < frames->GetCount(); ++i) {
        TGIFSubImage* frame = frames->GetImage(i);
        if (frame->GetEmpty()) continue;
        const uint64_t shown = gif_optimize::Fingerprint(composer.Paint(frame));
        TGIFGraphicControlExtension* control = frame->GetGraphicControlExtension();
        TGIFGraphicControlExtension* keptControl =
            kept ? kept->GetGraphicControlExtension() : nullptr;
        const bool alone = frame->GetExtensions()->GetCount() == (control ? 1 : 0);
        // Disposals other than background and previous leave the screen as it is.
        const auto leaves = [](TGIFGraphicControlExtension* c) {
            return c->GetDisposal() != dmBackground && c->GetDisposal() != dmPrevious;
        };
        if (kept && shown == last && alone && control && keptControl && leaves(keptControl) &&
            (leaves(control) || control->GetDisposal() == dmPrevious) && !control->GetUserInput() &&
            !keptControl->GetUserInput() && control->GetDelay() >= GIFMinimumDelay &&
            keptControl->GetDelay() >= GIFMinimumDelay &&
            keptControl->GetDelay() + control->GetDelay() <= 0xFFFF) {
            keptControl->SetDelay(uint16_t(keptControl->GetDelay() + control->GetDelay()));
            frames->Delete(i--);
            continue;
        }
        kept = frame;
        last = shown;
    }
}

// Extensions that change nothing, empty frames that carry nothing, local tables that repeat
// the global one.
void Cleanup(TGIFImage* Image) {
    TGIFImageList* frames = Image->GetImages();
    bool loopSeen = false;
    TGIFColorMap* global = Image->GetColorMap();
    for (int i = 0; i < frames->GetCount(); ++i) {
        TGIFSubImage* frame = frames->GetImage(i);
        TGIFExtensionList* list = frame->GetExtensions();
        for (int e = 0; e < list->GetCount(); ++e) {
            TGIFExtension* extension = list->GetExtension(e);
            if (dynamic_cast<TGIFAppExtNSLoop*>(extension)) {
                if (loopSeen) list->Delete(e--);  // players read the first only
                loopSeen = true;
            }
        }
        TGIFGraphicControlExtension* control = frame->GetGraphicControlExtension();
        if (control && control->GetTransparent() && control->GetDisposal() != dmBackground) {
            const uint8_t t = control->GetTransparentColorIndex();
            const uint8_t* p = frame->GetData();
            bool used = false;
            for (uint32_t k = 0; !frame->GetEmpty() && k < frame->GetDataSize() && !used; ++k)
                used = p[k] == t;
            if (!used) control->SetTransparent(false);
        }
        if (control && control->GetRec().PackedFields == 0 && control->GetDelay() == 0)
            list->Delete(list->IndexOf(control));
        if (frame->GetEmpty() && list->GetCount() == 0 && frame->GetColorMap()->GetCount() == 0) {
            frames->Delete(i--);
            continue;
        }
        TGIFColorMap* local = frame->GetColorMap();
        if (local->GetCount() && local->GetCount() == global->GetCount() &&
            std::equal(local->Data(), local->Data() + local->GetCount(), global->Data())) {
            local->Clear();
            frame->SetPalette(nullptr);
        }
    }
}

int64_t WrittenSize(TGIFImage* Image) {
    TMemoryStream bytes;
    Image->SaveToStream(&bytes);
    return bytes.GetSize();
}

}  // namespace

void TGIFImage::Optimize(TGIFOptimizeOptions Options) {
    PaintStop();
    FreeBitmap();
    TMemoryStream original;
    SaveToStream(&original);
    if (Options.Contains(ooReduceColors)) ReduceColors();
    bool rebuilt = false;
    Progress(this, psStarting, 0, false, kNoRect, gif_text::SOptimizing);
    try {
        if (Options.Contains(ooCrop))
            rebuilt = TGIFOptimizer(this).Rebuild(Options.Contains(ooMerge));
    } catch (...) {
        Progress(this, psEnding, 0, false, kNoRect, gif_text::SOptimizing);
        throw;
    }
    Progress(this, psEnding, 100, false, kNoRect, gif_text::SOptimizing);
    if (!rebuilt && Options.Contains(ooMerge)) MergeStillFrames(this);
    if (Options.Contains(ooCleanup)) Cleanup(this);
    if (rebuilt || Options.Contains(ooColorMap)) OptimizeColorMap();
    if (WrittenSize(this) > original.GetSize()) {
        original.SetPosition(0);
        LoadFromStream(&original);
    }
    Changed(this);
}
