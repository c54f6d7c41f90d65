#include "GIFLzwEncoder.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "GIFLzw.h"
#include "WorkMeter.h"

namespace gif_lzw {
namespace {

// Packs codes, least significant bit first, into data sub-blocks of 255 bytes.
class CodeWriter {
  public:
    explicit CodeWriter(std::vector<uint8_t>& out) : out_(out) {}
    void Put(int code, int size) {
        bits_ |= uint64_t(code) << count_;
        count_ += size;
        written_ += uint64_t(size);
        while (count_ >= 8) {
            PutByte(uint8_t(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void Finish() {
        if (count_ > 0) PutByte(uint8_t(bits_));
        if (used_) Flush();
        out_.push_back(0);
    }
    uint64_t BitsWritten() const { return written_; }

  private:
    void PutByte(uint8_t b) {
        block_[1 + used_++] = b;
        if (used_ == 255) Flush();
    }
    void Flush() {
        block_[0] = uint8_t(used_);
        out_.insert(out_.end(), block_, block_ + used_ + 1);
        used_ = 0;
    }
    std::vector<uint8_t>& out_;
    uint64_t bits_ = 0;
    int count_ = 0;
    uint64_t written_ = 0;
    uint8_t block_[256];
    int used_ = 0;
};

// The string table: (prefix code, pixel) -> code, open addressing.
class EncoderTable {
  public:
    void Reset() { std::fill(std::begin(keys_), std::end(keys_), -1); }
    int Find(int key) const {
        for (int slot = Hash(key);; slot = (slot + 1) & (kSlots - 1)) {
            if (keys_[slot] == key) return codes_[slot];
            if (keys_[slot] < 0) return -1;
        }
    }
    void Insert(int key, int code) {
        int slot = Hash(key);
        while (keys_[slot] >= 0) slot = (slot + 1) & (kSlots - 1);
        keys_[slot] = key;
        codes_[slot] = uint16_t(code);
    }

  private:
    static constexpr int kSlots = 8192;  // twice the codes, so probes stay short
    static int Hash(int key) { return int((uint32_t(key) * 2654435761u) >> 19); }
    int keys_[kSlots];
    uint16_t codes_[kSlots];
};

enum class ClearPolicy {
    kWhenFull,  // the first code that finds the table full clears it
    kNever,     // a full table stays as it is to the end
    kAdaptive,  // a full table stays while it pays as well as it did when it filled
};

// Pixels between two looks at how well a full table pays, as the compress utility does.
constexpr uint64_t kCheckGap = 8192;

struct Encoded {
    std::vector<uint8_t> bytes;
    bool filled = false;  // the table filled at least once: the policy mattered
};

Encoded Encode(const uint8_t* const* rows, int rowCount, int width, int minCodeSize,
               ClearPolicy policy) {
    Encoded result;
    result.bytes.push_back(uint8_t(minCodeSize));
    const int clear = 1 << minCodeSize, end = clear + 1;
    // Reset marks every slot free and a code is read only from a slot that was filled, so the
    // 48 KiB table is not cleared on allocation as well.
    auto table = std::make_unique_for_overwrite<EncoderTable>();
    table->Reset();
    CodeWriter out(result.bytes);
    int size = minCodeSize + 1, next = clear + 2;
    out.Put(clear, size);
    // For the adaptive policy: pixels and bits since the last clear, and the best pixels per
    // bit seen at a check since the table filled.
    uint64_t pixels = 0, bitsAtClear = out.BitsWritten(), nextCheck = 0;
    double best = 0;
    auto restart = [&] {
        out.Put(clear, size);
        table->Reset();
        size = minCodeSize + 1;
        next = clear + 2;
        pixels = 0, bitsAtClear = out.BitsWritten(), best = 0;
    };
    int prefix = -1;
    for (int r = 0; r < rowCount; ++r) {
        const uint8_t* row = rows[r];
        for (int x = 0; x < width; ++x) {
            const int pixel = row[x];
            if (prefix < 0) {
                prefix = pixel;
                continue;
            }
            const int key = (prefix << 8) | pixel;
            const int code = table->Find(key);
            if (code >= 0) {
                prefix = code;
                continue;
            }
            out.Put(prefix, size);
            if (next < kTableSize) {
                table->Insert(key, next++);
                if (next > (1 << size) && size < kMaxCodeSize) ++size;
                if (next == kTableSize) {
                    result.filled = true;
                    nextCheck = pixels + kCheckGap;
                }
            } else if (policy == ClearPolicy::kWhenFull) {
                restart();
            } else if (policy == ClearPolicy::kAdaptive && pixels >= nextCheck) {
                const double rate = double(pixels) / double(out.BitsWritten() - bitsAtClear);
                if (rate < best)
                    restart();
                else
                    best = rate, nextCheck = pixels + kCheckGap;
            }
            prefix = pixel;
        }
        pixels += uint64_t(width);
        work_meter::Count(uint64_t(width));
    }
    if (prefix >= 0) out.Put(prefix, size);
    out.Put(end, size);
    out.Finish();
    return result;
}

}  // namespace

int MinimumCodeSize(uint8_t Highest) {
    int bits = 2;
    while ((1 << bits) <= Highest) ++bits;
    return bits;
}

std::vector<uint8_t> EncodeFrame(const uint8_t* Pixels, int Width, int Height, bool Interlaced) {
    const size_t count = size_t(Width) * size_t(Height);
    uint8_t highest = 0;
    for (size_t i = 0; i < count; ++i) highest = std::max(highest, Pixels[i]);
    const int minCodeSize = MinimumCodeSize(highest);
    std::vector<int> order(static_cast<size_t>(Height));
    if (Interlaced)
        InterlacedRowOrder(Height, order.data());
    else
        std::iota(order.begin(), order.end(), 0);
    std::vector<const uint8_t*> rows(static_cast<size_t>(Height));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = Pixels + size_t(order[i]) * size_t(Width);

    Encoded best = Encode(rows.data(), Height, Width, minCodeSize, ClearPolicy::kWhenFull);
    if (!best.filled) return std::move(best.bytes);
    for (ClearPolicy policy : {ClearPolicy::kNever, ClearPolicy::kAdaptive}) {
        Encoded other = Encode(rows.data(), Height, Width, minCodeSize, policy);
        if (other.bytes.size() < best.bytes.size()) best = std::move(other);
    }
    return std::move(best.bytes);
}

}  // namespace gif_lzw
