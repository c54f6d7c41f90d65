#include "GIFLzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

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

// The bytes 0-255 over and over: the string of a code below the clear code, as a run of pixels
// to copy like any other (16 more so that a whole-chunk copy of the last one stays inside).
struct IdentityBytes {
    uint8_t bytes[kTableSize + 16];
    constexpr IdentityBytes() : bytes() {
        for (int i = 0; i < kTableSize + 16; ++i) bytes[i] = uint8_t(i);
    }
};
constexpr IdentityBytes kIdentity;

// One table entry, in one place for both decoders: the prefix code and suffix value of the
// step-by-step decoder, and for the fast one the entry's string as a run of pixels already
// written (or of kIdentity), its length and its first value (the full value, which may exceed a
// byte when the code size is above 8). `run` is null where the entry is no such run.
struct Entry {
    const uint8_t* run;
    uint16_t length;
    uint16_t first;
    uint16_t prefix;
    uint16_t suffix;
};

struct Tables {
    Entry entry[kTableSize];
    uint16_t stack[kStackSize];
};

class Decoder {
  public:
    // The tables are set here entry by entry (the stack is written before it is read), so they
    // are not cleared on allocation: for a frame of a few pixels, clearing and setting 80 KiB
    // twice was most of the decoding.
    Decoder(Source& data, int minCodeSize)
        : data_(data), tables_(std::make_unique_for_overwrite<Tables>()) {
        m_ = minCodeSize;
        clear_ = 1 << m_;
        end_ = clear_ + 1;
        const int identities = std::min(clear_, kTableSize);
        for (int k = 0; k < identities; ++k)
            tables_->entry[k] = Entry{kIdentity.bytes + k, 1, uint16_t(k), 0, uint16_t(k)};
        std::fill(tables_->entry + identities, tables_->entry + kTableSize, Entry{});
        highWater_ = clear_ + 2;
        ResetCodes();
        std::memset(bits_, 0, sizeof bits_);
    }

    void Run(uint8_t* out, uint32_t total);
    // Pixels placed so far (also when an error ended the decoding).
    uint32_t Placed() const { return placed_; }

  private:
    enum class Stop { Full, SlowCode };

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
    void Push(int value) {
        // Only a table whose entries loop can make a string this long.
        if (sp_ >= kStackSize) throw GIFException(gif_text::SCircularTable);
        tables_->stack[sp_++] = uint16_t(value);
    }
    Stop FastRun(uint8_t* out, uint32_t& cur, uint32_t total, bool& cutShort, int& slowCode);

    Source& data_;
    std::unique_ptr<Tables> tables_;
    int m_, clear_, end_;
    int size_ = 0;       // S: current code size in bits
    uint32_t mask_ = 0;  // (1 << S) - 1
    int limit_ = 0;      // L: next value of N at which S grows
    int next_ = 0;       // N: next free entry
    int prev_ = 0;       // P
    int first_ = 0;      // F
    int highWater_ = 0;  // entries from here on are still zero
    int sp_ = 0;         // values on the output stack
    bool firstRequest_ = true;
    bool dataEnded_ = false;
    // Whether every entry since the last clear is a run of written pixels (see FastRun).
    bool runs_ = false;
    uint32_t prevPos_ = 0;  // where the previous code's string was written
    uint32_t prevLen_ = 0;  // and its length
    uint8_t bits_[kBitBufferSize];
    uint32_t placed_ = 0;
    uint32_t nbytes_ = 0;  // bytes in bits_
    uint32_t bitpos_ = 0;  // bits of bits_ already taken
};

void Decoder::AppendSubBlock(int size) {
    const uint32_t consumed = bitpos_ >> 3;
    std::memmove(bits_, bits_ + consumed, nbytes_ - consumed);
    nbytes_ -= consumed;
    bitpos_ -= consumed * 8;
    data_.ReadExactly(bits_ + nbytes_, size);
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
    const uint32_t code = uint32_t(Load64(bits_ + (bitpos_ >> 3)) >> (bitpos_ & 7)) & mask_;
    bitpos_ += uint32_t(size_);
    return int(code);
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
        std::fill(t.entry + clear_ + 2, t.entry + highWater_, Entry{});
        highWater_ = clear_ + 2;
        ResetCodes();
        sp_ = 0;
        do code = ReadCode();
        while (code == clear_);
        if (code < 0) return code;
        // Taken as a pixel as it stands, even when it is the end code or not in the table.
        prev_ = first_ = code;
        runs_ = code < clear_;
        return code;
    }
    runs_ = false;
    const int incoming = code;
    if (code >= next_) {
        Push(first_);
        code = prev_;
    }
    while (code >= clear_) {
        const Entry& e = t.entry[code];
        Push(e.suffix);
        if (e.prefix == code) throw GIFException(gif_text::SCircularTable);
        code = e.prefix;
    }
    first_ = t.entry[code].suffix;
    Push(first_);
    if (next_ < kTableSize) {
        t.entry[next_] = Entry{nullptr, 0, 0, uint16_t(prev_), uint16_t(first_)};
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

// Decodes codes whose strings are runs of pixels already written: every code in the table
// copies its run (a code below the clear code copies its one value from kIdentity), and the
// code about to enter the table copies the previous string and repeats its first pixel. Stops
// when the frame is full (cutShort tells whether the last string did not fit) or at a code that
// needs the step-by-step decoder (clear, end, a code above the table, or no more data).
//
// Photos average two or three pixels a code, so the cost per code is what counts: one table
// read, one 16-byte copy for all but long strings, and one entry written.
Decoder::Stop Decoder::FastRun(uint8_t* out, uint32_t& curRef, uint32_t total, bool& cutShort,
                               int& slowCode) {
    Entry* const table = tables_->entry;
    uint32_t cur = curRef, prevPos = prevPos_, prevLen = prevLen_;
    int size = size_, next = next_, limit = limit_, prev = prev_, first = first_;
    uint32_t mask = mask_, bitpos = bitpos_, available = Available();
    const uint8_t* bits = bits_;

    auto save = [&] {
        curRef = cur, prevPos_ = prevPos, prevLen_ = prevLen;
        size_ = size, next_ = next, limit_ = limit, prev_ = prev, first_ = first;
        mask_ = mask, bitpos_ = bitpos;
        highWater_ = std::max(highWater_, next);
    };

    if (cur >= total) {
        save();
        cutShort = false;
        return Stop::Full;
    }
    for (;;) {
        int code;
        if (available >= uint32_t(size)) {
            code = int(uint32_t(Load64(bits + (bitpos >> 3)) >> (bitpos & 7)) & mask);
            bitpos += uint32_t(size);
            available -= uint32_t(size);
        } else {
            save();
            code = ReadCode();
            bitpos = bitpos_;
            available = Available();
            if (code < 0) {
                slowCode = code;
                return Stop::SlowCode;
            }
        }

        const Entry e = table[code];
        uint32_t len;
        int newFirst;
        // Entries at and above `next` are no runs: cleared, or never set since the clear.
        if (e.run) {
            len = e.length;
            newFirst = e.first;
            if (len <= total - cur)
                CopyRun(out + cur, e.run, len);
            else
                std::memcpy(out + cur, e.run, total - cur);
        } else if (code == next) {
            // The string that repeats its own first pixel: the previous string plus its first.
            len = prevLen + 1;
            newFirst = first;
            if (len <= total - cur) {
                CopyRun(out + cur, out + prevPos, prevLen);
                out[cur + prevLen] = out[prevPos];
            } else {
                const uint32_t room = total - cur;
                std::memcpy(out + cur, out + prevPos, std::min(room, prevLen));
                if (room > prevLen) out[cur + prevLen] = out[prevPos];
            }
        } else {
            save();
            slowCode = code;
            return Stop::SlowCode;
        }

        if (next < kTableSize) {
            table[next] = Entry{out + prevPos, uint16_t(prevLen + 1), uint16_t(first),
                                uint16_t(prev), uint16_t(newFirst)};
            ++next;
            if (next >= limit && limit < kTableSize) {
                limit *= 2;
                ++size;
                mask = (1u << size) - 1;
            }
        }
        prev = code;
        first = newFirst;
        prevPos = cur;
        prevLen = len;
        if (len >= total - cur) {
            cutShort = len > total - cur;
            cur = total;
            save();
            return Stop::Full;
        }
        cur += len;
    }
}

void Decoder::Run(uint8_t* out, uint32_t total) {
    Tables& t = *tables_;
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
            if (FastRun(out, cur, total, cutShort, slowCode) == Stop::Full) break;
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
            prevPos_ = cur - 1;
            prevLen_ = 1;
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
    Decoder decoder(data, minCodeSize);
    // Also when an error ends the decoding, the pixels are left as the step-by-step decoder
    // leaves them.
    auto finish = [&] {
        // The whole-chunk copies may have run up to 15 bytes past the last string; pixels the
        // data did not reach get their fill value back.
        const uint32_t placed = decoder.Placed();
        if (placed < total)
            std::memset(pixels + placed, fill, std::min<uint32_t>(16, total - placed));
        if (interlaced && height > 1 && total > 0) PlaceInterlacedRows(pixels, width, height);
    };
    try {
        decoder.Run(pixels, total);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
}  // namespace gif_lzw
