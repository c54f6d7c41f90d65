#include "GIFLzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "FastPaths.h"
#include "GIFTypes.h"

namespace gif_lzw {
namespace {

// Room for the bits left over (under 12) and one whole sub-block, plus 8 bytes so that a code
// can always be fetched with one 8-byte load.
constexpr int kBitBufferSize = 512;

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void Store8(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

inline void Copy16(uint8_t* dst, const uint8_t* src) {
    uint8_t chunk[16];
    std::memcpy(chunk, src, 16);
    std::memcpy(dst, chunk, 16);
}

// Copies Len bytes from Src to Dst in 16-byte chunks, possibly writing up to 15 bytes past
// Dst + Len. Src + Len never lies beyond Dst, so every byte of the string is read before any
// chunk could overwrite it; bytes read from Dst onwards only land past the string's end.
inline void CopyRun(uint8_t* dst, const uint8_t* src, uint32_t len) {
    Copy16(dst, src);
    for (uint32_t done = 16; done < len; done += 16) Copy16(dst + done, src + done);
}

// Strings up to this length live whole in their table entry's head.
constexpr uint32_t kHeadBytes = 8;

// What places a value just after a string of Len values in a head, by multiplication: the
// value times 2^(8 Len), or 0 when the head is full (Len >= 8), so that the fast loop extends
// a head with one multiplication and keeps this factor instead of the length. For 1 <= Len <= 8
// only, without a branch (the shift of 64 bits for Len = 8 wraps to 0).
inline uint64_t PlacerShort(uint32_t len) {
    return uint64_t(256) << (8 * len - 8);
}
// The same for any length. Without a branch: lengths on both sides of 8 come mixed in flat
// pictures.
inline uint64_t Placer(uint32_t len) {
    const uint64_t inHead = uint64_t(0) - uint64_t(len < kHeadBytes);  // all ones or zero
    return (uint64_t(1) << (8 * (len & (kHeadBytes - 1)))) & inHead;
}

// A head (the first min(Len, 8) values of a string, zeros after them) followed by the value
// Next, given Placer(Len).
inline uint64_t Extend(uint64_t head, uint64_t placer, uint64_t next) {
    return head | (next & 0xFF) * placer;
}

// The string table, in the form both decoders share. Entry k has a head (8 bytes), a length,
// a position and a prefix code, each in an array of its own, so that the fast path reads only
// the head and the length of most codes and writes each field with one plain store. While the
// data is well formed every entry's string is a run of pixels already written: the position
// and length give the run, and the head its first 8 values, so that a string of up to 8 values
// is decoded with one 8-byte store and no read of the pixels. Entries the step-by-step decoder
// makes are no runs: length 0, the suffix in the head's low byte. The clear and end codes are
// entries of length 0 too, so that the fast path leaves at them without a test of its own. The
// prefix code is kept for the step-by-step decoder.
//
// Only the low byte of a suffix is ever used (every value ends up as a pixel byte), so heads
// hold bytes even when the code size is above 8. One spare entry past the last lets the fast
// path write an entry for every code, also when the table is full. The bit buffer lies here
// too, so that the fast loop reaches everything from one pointer.
struct Tables {
    uint64_t head[kTableSize + 1];
    uint32_t pos[kTableSize + 1];
    uint16_t len[kTableSize + 1];
    uint16_t prefix[kTableSize + 1];
    uint16_t stack[kStackSize];
    uint8_t bits[kBitBufferSize];

    void Set(int k, uint64_t headValue, uint32_t position, uint32_t length, uint32_t prefixCode) {
        head[k] = headValue;
        pos[k] = position;
        len[k] = uint16_t(length);
        prefix[k] = uint16_t(prefixCode);
    }
    // Entries first..last-1 become zero.
    void Clear(int first, int last) {
        std::fill(head + first, head + last, 0);
        std::fill(pos + first, pos + last, 0);
        std::fill(len + first, len + last, 0);
        std::fill(prefix + first, prefix + last, 0);
    }
};

class Decoder {
  public:
    // The tables are not cleared on allocation (for a frame of a few pixels that was most of
    // the decoding): only the single-value entries and the clear and end codes are set here,
    // the rest when the step-by-step decoder first needs them.
    Decoder(Source& data, int minCodeSize, uint8_t* out)
        : data_(data), tables_(std::make_unique_for_overwrite<Tables>()), out_(out) {
        m_ = minCodeSize;
        clear_ = 1 << m_;
        end_ = clear_ + 1;
        for (int k = 0; k < clear_; ++k) tables_->Set(k, uint8_t(k), 0, 1, 0);
        tables_->Clear(clear_, clear_ + 2);
        highWater_ = kTableSize + 1;
        ResetCodes();
        std::memset(tables_->bits, 0, sizeof tables_->bits);
    }

    void Run(uint32_t total);
    // Pixels placed so far (also when an error ended the decoding).
    uint32_t Placed() const { return placed_; }

  private:
    enum class Stop { Full, SlowCode, Switch };

    void ResetCodes() {
        size_ = m_ + 1;
        mask_ = (1u << size_) - 1;
        limit_ = 2 * clear_;
        next_ = clear_ + 2;
    }
    uint32_t Available() const { return nbytes_ * 8 - bitpos_; }
    int ReadCode();
    void AppendSubBlock(int size);
    int ProcessCode(int code);
    void LeaveRuns();
    void Push(int value) {
        // Only a table whose entries loop can make a string this long.
        if (sp_ >= kStackSize) throw GIFException(gif_text::SCircularTable);
        tables_->stack[sp_++] = uint16_t(value);
    }
    template <bool LongStrings>
    [[gnu::noinline]] Stop FastRun(uint32_t total, bool& cutShort, int& slowCode);
    template <bool LongStrings>
    bool ShouldSwitch(uint32_t cur, uint32_t bitpos) const;

    Source& data_;
    std::unique_ptr<Tables> tables_;
    uint8_t* out_;
    int m_, clear_, end_;
    int size_ = 0;       // S: current code size in bits
    uint32_t mask_ = 0;  // (1 << S) - 1
    int limit_ = 0;      // L: next value of N at which S grows
    int next_ = 0;       // N: next free entry
    int prev_ = 0;       // P
    int first_ = 0;      // F
    int highWater_ = 0;  // entries from here on are zero (step-by-step decoder only)
    int sp_ = 0;         // values on the output stack
    bool firstRequest_ = true;
    bool dataEnded_ = false;
    // Whether every entry since the last clear is a run of written pixels (see FastRun); the
    // entries from next_ on are then left as they are, whatever they hold.
    bool runs_ = false;
    // Which of the two fast loops runs (see FastRun), and where the pixels and the bits stood
    // when the choice was last checked.
    bool longStrings_ = false;
    uint32_t checkPlaced_ = 0, checkBitpos_ = 0;
    uint32_t prevLen_ = 0;   // the length of the previous code's string, the last written
    uint64_t prevHead_ = 0;  // and its head
    uint32_t placed_ = 0;
    uint32_t nbytes_ = 0;  // bytes in the bit buffer
    uint32_t bitpos_ = 0;  // bits of it already taken
};

void Decoder::AppendSubBlock(int size) {
    const uint32_t consumed = bitpos_ >> 3;
    uint8_t* const bits = tables_->bits;
    std::memmove(bits, bits + consumed, nbytes_ - consumed);
    nbytes_ -= consumed;
    bitpos_ -= consumed * 8;
    data_.ReadExactly(bits + nbytes_, size);
    nbytes_ += uint32_t(size);
}

// A code of S bits, or -1 when the data has run out.
int Decoder::ReadCode() {
    // Decoding always starts from a freshly reset table, whether or not the data begins with
    // a clear code; when it does, that code is read and skipped by the clear itself.
    if (firstRequest_) {
        firstRequest_ = false;
        return clear_;
    }
    while (Available() < uint32_t(size_)) {
        if (dataEnded_) {
            if (Available() == 0) data_.Warning(gif_text::SBitBufferUnderrun);
            return -1;
        }
        int size = data_.ReadByte();
        if (size < 0) return -1;  // the stream ended; a later request tries again
        if (size == 0) {
            dataEnded_ = true;
            continue;
        }
        const int64_t remaining = std::max<int64_t>(data_.Remaining(), 0);
        if (remaining < size) {
            data_.Warning(gif_text::SPrematureEnd);
            size = int(remaining);
        }
        AppendSubBlock(size);
    }
    const uint32_t code = uint32_t(Load64(tables_->bits + (bitpos_ >> 3)) >> (bitpos_ & 7)) & mask_;
    bitpos_ += uint32_t(size_);
    return int(code);
}

// Hands the table over to the step-by-step decoder: the runs the fast path made become prefix
// and suffix entries, and the entries past them are cleared.
void Decoder::LeaveRuns() {
    if (!runs_) return;
    runs_ = false;
    Tables& t = *tables_;
    for (int k = clear_ + 2; k < next_; ++k) {
        const uint32_t len = t.len[k];
        const uint8_t suffix =
            len <= kHeadBytes ? uint8_t(t.head[k] >> (8 * (len - 1))) : out_[t.pos[k] + len - 1];
        t.Set(k, suffix, 0, 0, t.prefix[k]);
    }
    if (highWater_ > next_) t.Clear(next_, highWater_);
    highWater_ = next_;
}

// One code, step by step: answers the first value of its string (the rest stays on the stack)
// or a negative value when no more pixels can be decoded.
int Decoder::ProcessCode(int code) {
    if (code < 0) return code;
    if (code == end_) {
        if (!dataEnded_) {
            for (int size = data_.ReadByte(); size > 0; size = data_.ReadByte()) data_.Skip(size);
            dataEnded_ = true;
        }
        return -2;
    }
    Tables& t = *tables_;
    if (code == clear_) {
        // The entries past the clear code are left as they are while the table holds runs.
        ResetCodes();
        runs_ = true;
        sp_ = 0;
        do code = ReadCode();
        while (code == clear_);
        if (code < 0) return code;
        // Taken as a pixel as it stands, even when it is the end code or not in the table.
        prev_ = first_ = code;
        // The step-by-step decoder alone when the tests force the plain paths.
        if (code >= clear_ || !fast_paths::Allowed()) LeaveRuns();
        return code;
    }
    LeaveRuns();
    const int incoming = code;
    if (code >= next_) {
        Push(first_);
        code = prev_;
    }
    while (code >= clear_) {
        Push(int(t.head[code] & 0xFF));
        const int prefix = t.prefix[code];
        if (prefix == code) throw GIFException(gif_text::SCircularTable);
        code = prefix;
    }
    first_ = int(t.head[code] & 0xFF);
    Push(first_);
    if (next_ < kTableSize) {
        t.Set(next_, uint8_t(first_), 0, 0, uint32_t(prev_));
        ++next_;
        highWater_ = std::max(highWater_, next_);
        if (next_ >= limit_ && limit_ < kTableSize) {
            limit_ *= 2;
            ++size_;
            mask_ = (1u << size_) - 1;
        }
    }
    prev_ = incoming;
    return t.stack[--sp_];
}

// Decodes codes whose strings are runs of pixels already written: a string of up to 8 values
// is stored whole from its entry's head, a longer one copied from its run, and the code about
// to enter the table gives the previous string followed by its own first value. Stops when the
// frame is full (cutShort tells whether the last string did not fit) or at a code that needs
// the step-by-step decoder (clear, end, a code above the table, or no more data).
//
// Photos average two or three pixels a code, so the cost per code is what counts: two table
// reads, one 8-byte store of pixels, plain stores of the new entry's fields, and no read of the
// pixels (whose last stores would not be ready to forward) unless a string is long. The loop
// is short of registers: what it keeps from one code to the next is only the factor that
// extends the previous string's head (see Placer); the rest of the next entry is in the table.
// Photographs average two or three pixels a code, flat pictures (screenshots, drawings) twenty
// and more. One loop serves each best: for short strings a branch on 8 values, so that most
// codes store their head and read nothing back; for long ones a branch on 16 values, with
// every string's values 9 to 16 copied from its run whatever its length, since a branch that
// strings of mixed lengths take either way costs more than the copy. The choice follows the
// pixels per code of the last sub-block.
template <bool LongStrings>
bool Decoder::ShouldSwitch(uint32_t cur, uint32_t bitpos) const {
    const uint32_t bits = bitpos - checkBitpos_;
    if (bits < 256) return false;  // too few codes to tell
    const uint64_t pixelBits = uint64_t(cur - checkPlaced_) * uint32_t(size_);
    constexpr uint64_t kLongAbove = 8;  // pixels per code
    return LongStrings ? pixelBits < kLongAbove * bits : pixelBits >= kLongAbove * bits;
}

template <bool LongStrings>
Decoder::Stop Decoder::FastRun(uint32_t total, bool& cutShort, int& slowCode) {
    if (placed_ >= total) {
        cutShort = false;
        return Stop::Full;
    }
    // Everything the loop touches on every code is a local, so that it can live in registers;
    // the members get their values back when the loop stops or needs ReadCode.
    Tables& t = *tables_;
    uint8_t* const out = out_;
    uint32_t cur = placed_;
    uint64_t prevPlacer = Placer(prevLen_);
    // The code size grows when `next` passes the largest code of the current size (L = 2^S).
    int next = next_, size = size_;
    // The entry the next code makes is the previous string plus one value: all of it but that
    // value is known before the code comes, and written ahead (the spare entry when the table
    // is full). Its head is the previous string's until the value is added, and its length
    // keeps the previous string's, for the rare codes that need them.
    t.Set(next, prevHead_, cur - prevLen_, prevLen_ + 1, uint32_t(prev_));
    uint32_t mask = mask_, bitpos = bitpos_;
    // A code can be taken from the buffer while bitpos is at most this.
    int lastStart = int(nbytes_ * 8) - size;
    Stop stop = Stop::SlowCode;
    int code = 0;
    for (;;) {
        if (int(bitpos) <= lastStart) [[likely]] {
            code = int(uint32_t(Load64(t.bits + (bitpos >> 3)) >> (bitpos & 7)) & mask);
            bitpos += uint32_t(size);
        } else {
            bitpos_ = bitpos, size_ = size, mask_ = mask;
            if (ShouldSwitch<LongStrings>(cur, bitpos)) {
                stop = Stop::Switch;
                break;
            }
            code = ReadCode();
            bitpos = bitpos_;
            lastStart = int(nbytes_ * 8) - size;
            checkPlaced_ = cur, checkBitpos_ = bitpos;
            if (code < 0) break;
        }

        // The entry this code completes is the previous string followed by this string's first
        // value, added to its head first, so that the factor for the previous string is done
        // with before this string's is made. Once the table is full this is the spare entry,
        // which nothing reads.
        uint64_t h;
        uint32_t len;
        if (code < next) [[likely]] {
            h = t.head[code];
            len = t.len[code];
            // The clear and end codes' heads are zero: nothing is added before the loop stops.
            t.head[next] = Extend(t.head[next], prevPlacer, h);
            if (!LongStrings) {
                if (len - 1 < kHeadBytes) [[likely]] {
                    // Whole in the head; past the frame's end the store lands in the slack.
                    Store8(out + cur, h);
                    prevPlacer = PlacerShort(len);
                } else if (len == 0) {  // the clear or end code
                    break;
                } else {
                    const uint8_t* const run = out + t.pos[code];
                    if (len <= total - cur)
                        CopyRun(out + cur, run, len);
                    else
                        std::memcpy(out + cur, run, total - cur);
                    prevPlacer = 0;
                }
            } else {
                // The first 8 values from the head, the next 8 from the run (what lies past a
                // shorter string lands past its end). Past the frame's end the stores land in
                // the slack.
                const uint8_t* const run = out + t.pos[code];
                const uint64_t tail = Load64(run + kHeadBytes);
                prevPlacer = Placer(len);
                Store8(out + cur, h);
                Store8(out + cur + kHeadBytes, tail);
                if (len - 1 >= 2 * kHeadBytes) {
                    if (len == 0) break;  // the clear or end code
                    const uint32_t room = total - cur;
                    if (len <= room)
                        CopyRun(out + cur + 16, run + 16, len - 16);
                    else if (room > 16)
                        std::memcpy(out + cur + 16, run + 16, room - 16);
                }
            }
        } else if (code == next) {
            // The string that repeats its own first value: the previous string plus its first.
            const uint32_t prevLen = t.len[next] - 1u;
            const uint32_t prevPos = cur - prevLen;
            len = prevLen + 1;
            const uint64_t prevHead = t.head[next];
            h = Extend(prevHead, prevPlacer, prevHead);
            t.head[next] = h;
            prevPlacer = Placer(len);
            const uint32_t room = total - cur;
            if (len <= kHeadBytes) {
                Store8(out + cur, h);
            } else if (len <= room) {
                CopyRun(out + cur, out + prevPos, prevLen);
                out[cur + prevLen] = out[prevPos];
            } else {
                std::memcpy(out + cur, out + prevPos, std::min(room, prevLen));
                if (room > prevLen) out[cur + prevLen] = out[prevPos];
            }
        } else {
            break;
        }

        if (++next > int(mask)) [[unlikely]] {
            if (size < kMaxCodeSize) {
                ++size;
                mask = (1u << size) - 1;
                --lastStart;
            } else {
                next = kTableSize;  // the code size stays at 12 bits
            }
        }
        t.Set(next, h, cur, len + 1, uint32_t(code));
        // Strings are far shorter than 2^31, so the sum does not wrap.
        cur += len;
        if (cur >= total) [[unlikely]] {
            cutShort = cur > total;
            cur = total;
            stop = Stop::Full;
            break;
        }
    }
    placed_ = cur, prevLen_ = t.len[next] - 1u, prevHead_ = t.head[next];
    next_ = next, prev_ = t.prefix[next], first_ = int(prevHead_ & 0xFF);
    size_ = size, limit_ = int(mask) + 1, mask_ = mask, bitpos_ = bitpos;
    highWater_ = std::max(highWater_, next + 1);
    slowCode = code;
    return stop;
}

void Decoder::Run(uint32_t total) {
    Tables& t = *tables_;
    uint8_t* const out = out_;
    uint32_t& cur = placed_;
    bool ranOut = false;    // a negative value stopped the placing
    bool cutShort = false;  // the last string did not fit (values left on the stack)
    while (cur < total) {
        if (sp_ > 0) {
            const uint32_t n = std::min(uint32_t(sp_), total - cur);
            for (uint32_t i = 0; i < n; ++i) out[cur++] = uint8_t(t.stack[--sp_]);
            continue;
        }
        int value;
        if (runs_) {
            int slowCode = 0;
            const Stop stop = longStrings_ ? FastRun<true>(total, cutShort, slowCode)
                                           : FastRun<false>(total, cutShort, slowCode);
            if (stop == Stop::Full) break;
            if (stop == Stop::Switch) {
                longStrings_ = !longStrings_;
                continue;
            }
            value = ProcessCode(slowCode);
        } else {
            value = ProcessCode(ReadCode());
        }
        if (value < 0) {
            ranOut = true;
            break;
        }
        out[cur++] = uint8_t(value);
        if (runs_) {  // a clear has just started a table of runs with this pixel
            prevLen_ = 1;
            prevHead_ = uint8_t(value);
        }
    }
    // One more value is taken after the placing stops. When the last string ended exactly at
    // the last pixel, this reads the next code: normally the end code, which skips the rest
    // of the data and leaves the stream after it.
    if (ranOut || (!cutShort && sp_ == 0))
        ProcessCode(ReadCode());
    else if (sp_ > 0)
        --sp_;
}

// Moves file row i to display row rows[i], following each cycle of the permutation with one
// spare row.
void PlaceInterlacedRows(uint8_t* pixels, int width, int height) {
    std::vector<int> rows(static_cast<size_t>(height));
    InterlacedRowOrder(height, rows.data());
    std::vector<int> source(static_cast<size_t>(height));  // display row -> file row
    for (int i = 0; i < height; ++i) source[size_t(rows[size_t(i)])] = i;
    std::vector<uint8_t> spare(static_cast<size_t>(width));
    std::vector<bool> done(static_cast<size_t>(height), false);
    const size_t stride = size_t(width);
    for (int start = 0; start < height; ++start) {
        if (done[size_t(start)] || source[size_t(start)] == start) continue;
        std::memcpy(spare.data(), pixels + size_t(start) * stride, stride);
        int row = start;
        for (;;) {
            done[size_t(row)] = true;
            const int from = source[size_t(row)];
            if (from == start) {
                std::memcpy(pixels + size_t(row) * stride, spare.data(), stride);
                break;
            }
            std::memcpy(pixels + size_t(row) * stride, pixels + size_t(from) * stride, stride);
            row = from;
        }
    }
}
}  // namespace

void InterlacedRowOrder(int height, int* rows) {
    int row = 0, step = 8, pass = 0;
    for (int i = 0; i < height; ++i) {
        rows[i] = row;
        row += step;
        while (row >= height && pass < 4) {
            if (pass > 0) step /= 2;
            ++pass;
            row = step / 2;
        }
    }
}

void Decode(Source& data, int minCodeSize, uint8_t* pixels, int width, int height, bool interlaced,
            uint8_t fill) {
    const uint32_t total = uint32_t(uint64_t(width) * uint64_t(height));
    // Also when an error ends the decoding, the pixels are left as the step-by-step decoder
    // leaves them, and those it did not reach (stores of whole strings may have run past the
    // last one) get the fill value.
    uint32_t placed = 0;
    auto finish = [&] {
        if (placed < total) std::memset(pixels + placed, fill, total - placed);
        if (interlaced && height > 1 && total > 0) PlaceInterlacedRows(pixels, width, height);
    };
    try {
        Decoder decoder(data, minCodeSize, pixels);
        struct KeepPlaced {  // the count, however Run ends
            const Decoder& decoder;
            uint32_t& placed;
            ~KeepPlaced() { placed = decoder.Placed(); }
        } keep{decoder, placed};
        decoder.Run(total);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
}  // namespace gif_lzw
