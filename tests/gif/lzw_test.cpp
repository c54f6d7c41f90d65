// The LZW decoder. Its fast path (strings copied as runs of written pixels, codes from a bit
// buffer refilled a sub-block at a time) must give exactly what the plain step-by-step decoder
// gives, damaged data included: pixels, warnings, errors and where the stream is left. The
// plain decoder is written out below, one step per rule, and both are run on named code
// streams and on thousands of generated ones (well formed, damaged, cut short, random).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <random>

#include "FastPaths.h"
#include "GIFLzw.h"
#include "GifTestSupport.h"

using namespace gif_test;

namespace {
// A stream that is not a memory stream, so that the decoder reads it through the stream
// calls rather than in place.
class PlainStream : public TStream {
  public:
    explicit PlainStream(const Bytes& bytes) : inner_(bytes.data(), int64_t(bytes.size())) {}
    int64_t Read(void* buffer, int64_t count) override { return inner_.Read(buffer, count); }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        return inner_.Seek(offset, origin);
    }
    int64_t GetSize() override { return inner_.GetSize(); }

  private:
    TReadOnlyMemoryStream inner_;
};

struct Outcome {
    std::vector<uint8_t> pixels;
    QStringList warnings;
    QString error;
    int64_t position = 0;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The decoder as a list of steps: one pixel value at a time from a stack, one bit at a time.
class StepByStepDecoder {
  public:
    StepByStepDecoder(TStream* stream, QStringList& warnings)
        : stream_(stream), warnings_(warnings) {}

    void Decompress(std::vector<uint8_t>& pixels, int width, int height, bool interlaced) {
        const int b = gif_io_ReadByte();
        if (b < 0) return;
        if (b > 11) throw GIFException(gif_text::SInvalidCodeSize);
        m_ = b;
        C_ = 1 << m_;
        E_ = C_ + 1;
        S_ = m_ + 1;
        L_ = 2 * C_;
        N_ = C_ + 2;
        Place(pixels, width, height, interlaced);
        Pixel();  // the one extra value
    }

  private:
    int gif_io_ReadByte() {
        uint8_t b;
        return stream_->Read(&b, 1) == 1 ? b : -1;
    }

    void Place(std::vector<uint8_t>& pixels, int width, int height, bool interlaced) {
        if (!interlaced) {
            for (size_t i = 0; i < pixels.size(); ++i) {
                const int v = Pixel();
                if (v < 0) return;
                pixels[i] = uint8_t(v);
            }
            return;
        }
        int row = 0, step = 8, pass = 0;
        for (int k = 0; k < height; ++k) {
            for (int x = 0; x < width; ++x) {
                const int v = Pixel();
                if (v < 0) return;
                pixels[size_t(row) * size_t(width) + size_t(x)] = uint8_t(v);
            }
            row += step;
            while (row >= height) {
                if (pass > 0) step /= 2;
                ++pass;
                row = step / 2;
            }
        }
    }

    int Pixel() {
        if (!stack_.empty()) return Pop();
        return DecodeCode();
    }

    int Pop() {
        const int v = stack_.back();
        stack_.pop_back();
        return v;
    }

    void Push(int v) {
        if (stack_.size() >= 8192) throw GIFException(gif_text::SCircularTable);
        stack_.push_back(v);
    }

    int DecodeCode() {
        int code = ReadCode();
        if (code < 0) return code;
        if (code == E_) {
            if (ended_) return -2;
            int size = gif_io_ReadByte();
            while (size > 0) {
                stream_->Seek(size, soFromCurrent);
                size = gif_io_ReadByte();
            }
            ended_ = true;
            return -2;
        }
        if (code == C_) {
            for (int k = 0; k < 4096; ++k) {
                prefix_[k] = 0;
                suffix_[k] = k < C_ ? k : 0;
            }
            S_ = m_ + 1;
            L_ = 2 * C_;
            N_ = C_ + 2;
            stack_.clear();
            do code = ReadCode();
            while (code == C_);
            if (code < 0) return code;
            P_ = F_ = code;
            return code;
        }
        const int incoming = code;
        if (code >= N_) {
            Push(F_);
            code = P_;
        }
        while (code >= C_) {
            Push(suffix_[code]);
            if (prefix_[code] == code) throw GIFException(gif_text::SCircularTable);
            code = prefix_[code];
        }
        F_ = suffix_[code];
        Push(F_);
        if (N_ <= 4095) {
            prefix_[N_] = P_;
            suffix_[N_] = F_;
            ++N_;
            if (N_ >= L_ && L_ <= 4095) {
                L_ *= 2;
                ++S_;
            }
        }
        P_ = incoming;
        return Pop();
    }

    int ReadCode() {
        if (first_) {
            first_ = false;
            return C_;
        }
        while (int64_t(bits_.size()) * 8 - bitpos_ < S_) {
            if (ended_) {
                if (int64_t(bits_.size()) * 8 - bitpos_ == 0)
                    warnings_ << gif_text::SBitBufferUnderrun;
                return -1;
            }
            int n = gif_io_ReadByte();
            if (n < 0) return -1;
            if (n == 0) {
                ended_ = true;
                continue;
            }
            const int64_t remaining = stream_->GetSize() - stream_->GetPosition();
            if (remaining < n) {
                warnings_ << gif_text::SPrematureEnd;
                n = int(std::max<int64_t>(remaining, 0));
            }
            std::vector<uint8_t> block(static_cast<size_t>(n));
            if (n && stream_->Read(block.data(), n) != n)
                throw GIFException(gif_text::SPrematureEnd);
            bits_.insert(bits_.end(), block.begin(), block.end());
        }
        int code = 0;
        for (int i = 0; i < S_; ++i, ++bitpos_)
            code |= ((bits_[size_t(bitpos_ / 8)] >> (bitpos_ % 8)) & 1) << i;
        return code;
    }

    TStream* stream_;
    QStringList& warnings_;
    int m_ = 0, C_ = 0, E_ = 0, S_ = 0, L_ = 0, N_ = 0, P_ = 0, F_ = 0;
    int prefix_[4096] = {}, suffix_[4096] = {};
    std::vector<int> stack_;
    std::vector<uint8_t> bits_;
    int64_t bitpos_ = 0;
    bool first_ = true, ended_ = false;
};

Outcome StepByStep(const Bytes& data, int width, int height, bool interlaced, uint8_t fill) {
    Outcome out;
    out.pixels.assign(size_t(width) * size_t(height), fill);
    PlainStream stream(data);
    try {
        StepByStepDecoder(&stream, out.warnings).Decompress(out.pixels, width, height, interlaced);
    } catch (const GIFException& e) {
        out.error = e.Message();
    }
    out.position = stream.GetPosition();
    return out;
}

// The product's decoder through a frame. A transparent frame (fill given) starts from its
// transparent index.
Outcome ThroughFrame(const Bytes& data, int width, int height, bool interlaced,
                     std::optional<uint8_t> fill, bool inPlace) {
    Outcome out;
    TGIFImage image;
    image.OnWarning = [&out](TObject*, TGIFSeverity, const QString& text) { out.warnings << text; };
    TGIFSubImage frame(&image);
    frame.DoSetBounds(0, 0, width, height);
    frame.SetInterlaced(interlaced);
    if (fill) {
        auto* control = new TGIFGraphicControlExtension(&frame);
        frame.GetExtensions()->Add(std::unique_ptr<TGIFExtension>(control));
        control->SetTransparentColorIndex(*fill);
        control->SetTransparent(true);
    }
    std::unique_ptr<TStream> stream;
    if (inPlace)
        stream = std::make_unique<TReadOnlyMemoryStream>(data.data(), int64_t(data.size()));
    else
        stream = std::make_unique<PlainStream>(data);
    try {
        frame.Decompress(stream.get());
    } catch (const GIFException& e) {
        out.error = e.Message();
    }
    out.pixels.assign(frame.GetData(), frame.GetData() + frame.GetDataSize());
    out.position = stream->GetPosition();
    return out;
}

// The decoder alone, into memory that earlier pictures left full of their bytes (pixel memory
// is reused without being cleared for the decoder): every pixel must still be written.
Outcome IntoUsedMemory(const Bytes& data, int width, int height, bool interlaced, uint8_t fill) {
    class BytesSource : public gif_lzw::Source {
      public:
        BytesSource(const Bytes& bytes, QStringList& warnings)
            : bytes_(bytes), warnings_(warnings) {}
        int ReadByte() override {
            return at_ < int64_t(bytes_.size()) ? bytes_[size_t(at_++)] : -1;
        }
        int64_t Remaining() override { return int64_t(bytes_.size()) - at_; }
        void ReadExactly(uint8_t* buffer, int count) override {
            if (count <= 0) return;
            if (Remaining() < count) {
                at_ = std::max(at_, int64_t(bytes_.size()));
                throw GIFException(gif_text::SPrematureEnd);
            }
            std::copy_n(bytes_.begin() + at_, count, buffer);
            at_ += count;
        }
        void Skip(int count) override { at_ += count; }
        void Warning(const char* message) override { warnings_ << QString(message); }
        int64_t at_ = 1;  // after the minimum code size

      private:
        const Bytes& bytes_;
        QStringList& warnings_;
    };
    Outcome out;
    const size_t count = size_t(width) * size_t(height);
    std::vector<uint8_t> memory(count + gif_lzw::kOutputSlack, 0xA5);
    BytesSource source(data, out.warnings);
    try {
        gif_lzw::Decode(source, data[0], memory.data(), width, height, interlaced, fill);
    } catch (const GIFException& e) {
        out.error = e.Message();
    }
    out.pixels.assign(memory.begin(), memory.begin() + long(count));
    out.position = source.at_;
    return out;
}

// Both ways of reading the data, each with the fast path and with the product's own
// step-by-step decoder alone (the plain path the tests can force), and the decoder alone into
// used memory.
void ExpectSameAsStepByStep(const Bytes& data, int width, int height, bool interlaced,
                            std::optional<uint8_t> fill = std::nullopt) {
    const Outcome expected = StepByStep(data, width, height, interlaced, fill.value_or(0));
    for (bool plain : {false, true}) {
        fast_paths::PlainScope scope(plain);
        if (!data.empty() && data[0] <= 11) {
            const Outcome got = IntoUsedMemory(data, width, height, interlaced, fill.value_or(0));
            EXPECT_EQ(got, expected) << (plain ? "into used memory, plain" : "into used memory");
        }
        for (bool inPlace : {true, false}) {
            const Outcome got = ThroughFrame(data, width, height, interlaced, fill, inPlace);
            const char* how = inPlace
                                  ? (plain ? "in place, plain" : "in place")
                                  : (plain ? "through the stream, plain" : "through the stream");
            EXPECT_EQ(got.pixels, expected.pixels) << how;
            EXPECT_EQ(got.warnings, expected.warnings) << how;
            EXPECT_EQ(got.error, expected.error) << how;
            EXPECT_EQ(got.position, expected.position) << how;
        }
    }
}

// Image data for a frame of these pixels as the product's writer encodes it.
Bytes Encoded(const std::vector<uint8_t>& pixels, int width, int height, bool interlaced) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    frame.DoSetBounds(0, 0, width, height);
    frame.SetInterlaced(interlaced);
    if (!pixels.empty()) std::copy(pixels.begin(), pixels.end(), frame.GetData());
    TMemoryStream stream;
    frame.SaveToStream(&stream);
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    return Bytes(bytes + sizeof(TImageDescriptor), bytes + stream.GetSize());
}

struct CodeCase {
    const char* name;
    int width, height;
    bool interlaced;
    Bytes data;
    std::vector<uint8_t> pixels;
    QStringList warnings;
    const char* error;
    int64_t position;  // -1: the end of the data
};

std::vector<CodeCase> CodeCases() {
    // m = 2: clear 4, end 5; codes of 3 bits until entry 8 exists, then 4 bits.
    const Bytes afterData = {0x3B};
    return {
        {"clear, 1, end",
         1,
         1,
         false,
         ImageData(2, PackCodes({{4, 3}, {1, 3}, {5, 3}})),
         {1},
         {},
         nullptr,
         -1},
        {"no clear at the start",
         1,
         1,
         false,
         ImageData(2, PackCodes({{1, 3}, {5, 3}})),
         {1},
         {},
         nullptr,
         -1},
        {"clear codes in a row",
         2,
         1,
         false,
         ImageData(2, PackCodes({{4, 3}, {4, 3}, {4, 3}, {2, 3}, {3, 3}, {5, 3}})),
         {2, 3},
         {},
         nullptr,
         -1},
        {"code equal to N repeats the first index",
         3,
         1,
         false,
         ImageData(2, PackCodes({{4, 3}, {1, 3}, {6, 3}, {5, 3}})),
         {1, 1, 1},
         {},
         nullptr,
         -1},
        {"code above N decodes like N and becomes the previous code",
         4,
         1,
         false,
         ImageData(2, PackCodes({{4, 3}, {2, 3}, {7, 3}, {3, 3}, {5, 4}})),
         {2, 2, 2, 3},
         {},
         nullptr,
         -1},
        {"first code after a clear is taken as it stands",
         2,
         1,
         false,
         ImageData(2, PackCodes({{4, 3}, {5, 3}})),
         {5, 0},
         {},
         nullptr,
         -1},
        {"end code before the frame is full",
         3,
         1,
         false,
         Join({ImageData(2, PackCodes({{4, 3}, {1, 3}, {5, 3}})), afterData}),
         {1, 0, 0},
         {},
         nullptr,
         5},
        {"data runs out at a byte boundary",
         6,
         1,
         false,
         ImageData(2, PackCodes({{4, 3}, {2, 3}, {3, 3}, {0, 3}, {1, 4}})),
         {2, 3, 0, 1, 0, 0},
         {"Decoder bit buffer under-run", "Decoder bit buffer under-run"},
         nullptr,
         -1},
        {"data ends after a copied string",
         8,
         1,
         false,
         ImageData(2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {6, 4}})),
         {1, 2, 3, 1, 2, 0, 0, 0},
         {"Decoder bit buffer under-run", "Decoder bit buffer under-run"},
         nullptr,
         -1},
        {"data runs out inside a byte",
         3,
         1,
         false,
         ImageData(2, PackCodes({{4, 3}, {2, 3}})),
         {2, 0, 0},
         {},
         nullptr,
         -1},
        {"stream ends without terminator",
         3,
         1,
         false,
         ImageData(2, PackCodes({{4, 3}, {2, 3}}), false),
         {2, 0, 0},
         {},
         nullptr,
         -1},
        {"more pixels than the frame holds",
         1,
         1,
         false,
         Join({ImageData(2, PackCodes({{4, 3}, {1, 3}, {6, 3}, {5, 3}})), afterData}),
         {1},
         {},
         nullptr,
         4},
        {"interlaced height 3 writes rows 0, 2, 1",
         1,
         3,
         true,
         ImageData(2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}})),
         {1, 3, 2},
         {},
         nullptr,
         -1},
        {"interlaced height 1",
         2,
         1,
         true,
         ImageData(2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {5, 3}})),
         {1, 2},
         {},
         nullptr,
         -1},
        {"sub-block longer than the stream",
         2,
         1,
         false,
         {2, 200, 0x0C, 0x01},
         {1, 0},
         {"Premature end of data"},
         nullptr,
         -1},
        {"self-referring table entry",
         10,
         1,
         false,
         ImageData(2, PackCodes({{4, 3}, {1, 3}, {7, 3}, {7, 3}, {7, 4}, {5, 4}})),
         {},
         {},
         "Circular decoder table entry",
         -1},
    };
}
}  // namespace

TEST(GifLzw, NamedCodeStreams) {
    for (const CodeCase& c : CodeCases()) {
        SCOPED_TRACE(c.name);
        const Outcome expected = StepByStep(c.data, c.width, c.height, c.interlaced, 0);
        if (!c.error) {
            EXPECT_EQ(expected.pixels, c.pixels);
        }
        EXPECT_EQ(expected.warnings, c.warnings);
        EXPECT_EQ(expected.error, c.error ? QString(c.error) : QString());
        if (!c.error) {
            EXPECT_EQ(expected.position, c.position < 0 ? int64_t(c.data.size()) : c.position);
        }
        ExpectSameAsStepByStep(c.data, c.width, c.height, c.interlaced);
    }
}

TEST(GifLzw, UnreachedPixelsKeepTheTransparentIndex) {
    const Bytes data = ImageData(2, PackCodes({{4, 3}, {1, 3}, {5, 3}}));
    const Outcome out = ThroughFrame(data, 3, 1, false, uint8_t(3), true);
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{1, 3, 3}));
    ExpectSameAsStepByStep(data, 3, 1, false, uint8_t(3));
}

TEST(GifLzw, InterlacedRowOrder) {
    const std::pair<int, std::vector<int>> cases[] = {
        {1, {0}},
        {3, {0, 2, 1}},
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
    };
    for (const auto& [height, rows] : cases) {
        std::vector<int> got(static_cast<size_t>(height));
        gif_lzw::InterlacedRowOrder(height, got.data());
        EXPECT_EQ(got, rows) << height;
    }
}

TEST(GifLzw, LoopThroughSeveralEntriesStopsAtTheStackLimit) {
    // Codes above N make entries point forwards: entry 11 gets prefix 12 and entry 12 prefix
    // 11, a loop the self-reference check cannot see.
    // m = 3 (clear 8, end 9, codes of 4 bits): 12 above N makes entry 10; 11, equal to N,
    // gets prefix 12; the root 0 gives entry 12 the prefix 11; code 11 then loops.
    const Bytes data =
        ImageData(3, PackCodes({{8, 4}, {1, 4}, {12, 4}, {11, 4}, {0, 4}, {11, 4}, {9, 4}}));
    const Outcome expected = StepByStep(data, 64, 64, false, 0);
    EXPECT_EQ(expected.error, "Circular decoder table entry");
    ExpectSameAsStepByStep(data, 64, 64, false);
}

TEST(GifLzw, WellFormedDataDecodesToItsPixels) {
    std::mt19937 random(1);
    for (int round = 0; round < 200; ++round) {
        const int width = 1 + int(random() % 70), height = 1 + int(random() % 40);
        const int colors = 1 << (1 + random() % 8);
        const bool interlaced = random() % 3 == 0;
        // Runs of one colour as well as noise, so that long and short strings both occur.
        std::vector<uint8_t> pixels(size_t(width) * size_t(height));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = random() % 4 == 0 || i == 0 ? uint8_t(random() % colors) : pixels[i - 1];
        const Bytes data = Encoded(pixels, width, height, interlaced);
        SCOPED_TRACE(round);
        EXPECT_EQ(ThroughFrame(data, width, height, interlaced, std::nullopt, true).pixels, pixels);
        ExpectSameAsStepByStep(data, width, height, interlaced);
    }
}

TEST(GifLzw, DamagedDataDecodesAsStepByStep) {
    std::mt19937 random(2);
    for (int round = 0; round < 3000; ++round) {
        const int width = 1 + int(random() % 40), height = 1 + int(random() % 30);
        const bool interlaced = random() % 3 == 0;
        Bytes data;
        switch (round % 4) {
            case 0: {  // random bytes in well-formed sub-blocks, any code size
                Bytes codes(random() % 300);
                for (auto& b : codes) b = uint8_t(random());
                data = ImageData(int(random() % 12), codes, random() % 2);
                break;
            }
            case 1:  // random bytes, sizes included
                data.resize(1 + random() % 200);
                for (auto& b : data) b = uint8_t(random());
                data[0] = uint8_t(random() % 12);
                break;
            default: {  // well-formed data with bytes changed or cut off
                std::vector<uint8_t> pixels(size_t(width) * size_t(height));
                for (auto& p : pixels) p = uint8_t(random() % (2 + round % 7));
                data = Encoded(pixels, width, height, interlaced);
                if (round % 4 == 2) {
                    for (int n = 1 + int(random() % 3); n > 0; --n)
                        data[1 + random() % (data.size() - 1)] ^= uint8_t(1 + random() % 255);
                } else {
                    data.resize(1 + random() % data.size());
                }
                data.push_back(0x3B);  // the trailer, so that position mistakes show
                break;
            }
        }
        SCOPED_TRACE(round);
        ExpectSameAsStepByStep(data, width, height, interlaced,
                               random() % 4 == 0 ? std::optional<uint8_t>(7) : std::nullopt);
        if (HasFailure()) return;
    }
}

TEST(GifLzw, LargeFullTableWithDeferredClear) {
    // Noise over 256 colours fills the table many times over; the writer clears when it is
    // full, and the data below then uses a table that stays full for a while.
    std::mt19937 random(3);
    const int width = 300, height = 200;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height));
    for (auto& p : pixels) p = uint8_t(random());
    const Bytes data = Encoded(pixels, width, height, false);
    EXPECT_EQ(ThroughFrame(data, width, height, false, std::nullopt, true).pixels, pixels);
    ExpectSameAsStepByStep(data, width, height, false);

    // Damage once the table holds long strings of mixed values (a pattern of 37 values over
    // and over): the step-by-step decoder takes over entries whose last value lies among the
    // pixels rather than in their head.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = pixels[i % 37];
    const Bytes repeated = Encoded(pixels, width, height, false);
    for (size_t at = 40; at < repeated.size(); at += repeated.size() / 25) {
        Bytes damaged = repeated;
        damaged[at] ^= 0xF0;
        SCOPED_TRACE(at);
        ExpectSameAsStepByStep(damaged, width, height, false);
    }

    // Codes of 12 bits once the table is full and no clear comes: one pixel per code, each
    // code 0 or 1 (m = 2).
    std::vector<std::pair<int, int>> codes{{4, 3}};
    int n = 6, size = 3;
    for (int i = 0; i < 6500; ++i) {
        codes.push_back({i % 2, size});
        if (i > 0 && n < 4096 && ++n >= (1 << size) && size < 12) ++size;
    }
    const Bytes full = ImageData(2, PackCodes(codes));
    ExpectSameAsStepByStep(full, 80, 80, false);
    const Outcome out = ThroughFrame(full, 80, 80, false, std::nullopt, true);
    EXPECT_EQ(out.pixels[6399], 1);
}

// Strings that end at row ends, cross them and pass the frame's end, for every small height of
// an interlaced frame (whose passes skip rows beyond it), and every code size.
TEST(GifLzw, RowAndFrameEdgesAtEveryHeight) {
    std::mt19937 random(4);
    for (int height = 1; height <= 9; ++height)
        for (int width : {1, 3, 7, 8, 9, 17, 40})
            for (bool interlaced : {false, true}) {
                std::vector<uint8_t> pixels(size_t(width) * size_t(height));
                // Long runs of one value (strings longer than 8 and than a row) between noise.
                for (size_t i = 0; i < pixels.size(); ++i)
                    pixels[i] = (i / 11) % 2 ? uint8_t(random() % 4) : uint8_t(i / 11 % 3);
                const Bytes data = Encoded(pixels, width, height, interlaced);
                SCOPED_TRACE(testing::Message()
                             << width << " x " << height << (interlaced ? " interlaced" : ""));
                EXPECT_EQ(ThroughFrame(data, width, height, interlaced, std::nullopt, true).pixels,
                          pixels);
                ExpectSameAsStepByStep(data, width, height, interlaced, uint8_t(2));
            }
}

// Code streams written out by hand: the code size grows when entry 2^S - 1 is made (so at
// 4095 for 12 bits, where it stays), clear codes come between strings and in a row, and the
// data stops at every length.
TEST(GifLzw, CodeSizeChangesClearsAndShortData) {
    struct Case {
        const char* name;
        int minCodeSize;
        std::vector<std::pair<int, int>> codes;
    };
    // Codes that make a new entry each, 0 and 1 alternating (m = 2: 3 bits at first), with the
    // code size following the table up to 12 bits; a clear after `clearAfter` of them.
    auto growing = [](int count, int clearAfter) {
        std::vector<std::pair<int, int>> codes{{4, 3}};
        int n = 6, size = 3;
        for (int i = 0; i < count; ++i) {
            if (i == clearAfter) {
                codes.push_back({4, size});
                n = 6, size = 3;
                codes.push_back({i % 2, size});
                continue;
            }
            // Strings repeat: the newest entry when there is one, so that strings grow long.
            const int code = i % 3 == 2 && n > 7 ? n - 1 : i % 2;
            codes.push_back({code, size});
            if (i > 0 && n < 4096 && ++n >= (1 << size) && size < 12) ++size;
        }
        codes.push_back({5, size});
        return codes;
    };
    const Case cases[] = {
        {"table filled to 4095 and 4096, then clear", 2, growing(4200, 4094)},
        {"table full, codes stay at 12 bits", 2, growing(4400, -1)},
        {"clear codes between strings",
         2,
         {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {4, 4}, {3, 3}, {4, 3}, {4, 3}, {0, 3}, {6, 3}, {5, 3}}},
        {"minimum code size 0", 0, {{1, 1}, {0, 2}, {0, 2}, {3, 2}, {4, 3}, {2, 3}}},
        {"minimum code size 11", 11, {{2048, 12}, {300, 12}, {1000, 12}, {2050, 12}, {2049, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = ImageData(c.minCodeSize, PackCodes(c.codes));
        for (auto [width, height] : {std::pair{100, 60}, std::pair{13, 5}})
            for (size_t cut : {size_t(2), data.size() / 3, data.size() - 2, data.size()}) {
                SCOPED_TRACE(cut);
                ExpectSameAsStepByStep(Bytes(data.begin(), data.begin() + long(cut)), width, height,
                                       height == 5);
            }
    }
}

// The sample files decode to the same frames with the fast path and without it.
TEST(GifLzw, SampleFilesDecodeAlikeOnBothPaths) {
    const QDir folder(TestData("gif"));
    const QStringList files = folder.entryList({"*.gif"}, QDir::Files);
    ASSERT_GT(files.size(), 10);
    for (const QString& name : files) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const Bytes data(bytes.begin(), bytes.end());
        auto frames = [&data](bool plain) {
            fast_paths::PlainScope scope(plain);
            LoadResult r = Load(data);
            std::vector<std::vector<uint8_t>> pixels;
            for (int i = 0; i < r.image->GetImages()->GetCount(); ++i)
                pixels.push_back(r.Pixels(i));
            return std::make_tuple(pixels, r.error, r.position, r.warnings.size());
        };
        EXPECT_EQ(frames(false), frames(true)) << name.toStdString();
    }
}
