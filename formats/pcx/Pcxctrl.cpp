#include "Pcxctrl.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FastPaths.h"
#include "ImageAlloc.h"
#include "Memory.h"
#include "WorkMeter.h"

namespace {

// The image data always starts right after the 128-byte file header.
constexpr int64_t kDataOffset = 128;
constexpr int kFileHeaderSize = dib::kFileHeaderSize;
constexpr int kInfoHeaderSize = dib::kInfoHeaderSize;
// A 256-colour file keeps its colour table in its last 769 bytes: the marker 12, then 256
// entries of red, green, blue.
constexpr int kVgaPaletteMarker = 12;
constexpr int kVgaPaletteTail = 1 + 256 * 3;

// Texts of the header checks. The picture view shows its own box for EInvalidGraphic; these
// say what was wrong to anyone who catches the error elsewhere.
constexpr const char* kBadSize = "Image PCX incorrecte : largeur ou hauteur nulle ou négative";
constexpr const char* kBadBytesPerLine =
    "Image PCX incorrecte : octets par ligne trop peu nombreux pour la largeur";
constexpr const char* kTooLarge = "Image PCX trop grande";

void Store64(uint8_t* p, uint64_t w) {
    std::memcpy(p, &w, 8);
}

// Writes a run of N (at most 63) bytes V at Out. At least 16 bytes are stored whatever N, so a
// short run costs two stores and no call: a line buffer has kLineSlack bytes of room behind
// every position a run can start at, and whatever lands past the run's end is either
// overwritten by the next bytes of the line or lies past the line.
void FillRun(uint8_t* Out, uint8_t V, int N) {
    const uint64_t pattern = V * 0x0101010101010101ull;
    Store64(Out, pattern);
    Store64(Out + 8, pattern);
    if (N > 16) {
        for (int k = 16; k < 64; k += 8) Store64(Out + k, pattern);
    }
}

// Copies N (at most 64) literal bytes in blocks of 16, the first block always, so that the
// usual few literals between two runs cost one load, one store and no branch: up to 16 bytes
// past N are read from Src and written to Dst, which both have that room.
void CopyLiterals(uint8_t* Dst, const uint8_t* Src, int N) {
    std::memcpy(Dst, Src, 16);
    for (int k = 16; k < N; k += 16) std::memcpy(Dst + k, Src + k, 16);
}

// Bit j of the answer is set where byte j of the 64 at P is 0xC0 or more (both top bits set).
// The plain twin works on eight bytes at a time in ordinary registers; with SSE2 (every x86-64
// processor) sixteen at a time.
uint64_t HighBytesPlain(const uint8_t* P) {
    uint64_t mask = 0;
    for (int k = 0; k < 8; ++k) {
        uint64_t w;
        std::memcpy(&w, P + 8 * k, 8);
        const uint64_t top = (w & (w << 1) & 0x8080808080808080ull) >> 7;
        mask |= ((top * 0x0102040810204080ull) >> 56) << (8 * k);
    }
    return mask;
}

uint64_t HighBytes(const uint8_t* P) {
#if defined(__SSE2__)
    if (fast_paths::Allowed()) {
        uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 16 * k));
            // Doubling a byte moves its bit 6 to bit 7; the sign bits then say "both set".
            const __m128i both = _mm_and_si128(x, _mm_add_epi8(x, x));
            mask |= uint64_t(uint32_t(_mm_movemask_epi8(both)) & 0xFFFF) << (16 * k);
        }
        return mask;
    }
#endif
    return HighBytesPlain(P);
}

// Which of the High bytes are run codes, when byte 0 is not the value of an earlier code. In
// each stretch of consecutive bytes of 0xC0 or more, the first is a code, the second its value,
// the third a code again, and so on: the codes are the bits at even distance from the start of
// their stretch. Adding a stretch's start bit to High clears that stretch (the carry leaves it),
// which separates the stretches that start on even bits from those that start on odd ones.
uint64_t RunCodesAmong(uint64_t High) {
    constexpr uint64_t kEven = 0x5555555555555555ull;
    const uint64_t starts = High & ~(High << 1);
    const uint64_t evenStretches = High & ~(High + (starts & kEven));
    const uint64_t oddStretches = High & ~evenStretches;
    return (evenStretches & kEven) | (oddStretches & ~kEven);
}

// Decodes from the Avail (at least 1) bytes at In, taking up to 64 of them, until Room output
// bytes are made or the bytes run out; a run code whose value lies past them is left for
// later. In has 80 readable bytes, Out has Room + kLineSlack bytes of room. Sets Made to the
// bytes decoded (more than Room when the last run reaches past it) and answers the bytes
// consumed, 0 only when the one byte left is a run code.
int DecodeWindow(const uint8_t* In, int Avail, int Room, uint8_t* Out, int& Made) {
    const int window = std::min(Avail, 64);
    const uint64_t inWindow = window == 64 ? ~0ull : (1ull << window) - 1;
    const uint64_t allCodes = RunCodesAmong(HighBytes(In)) & inWindow;
    // A code in the window's last byte has its value outside: the window stops before it.
    const uint64_t lastBit = 1ull << (window - 1);
    const int end = allCodes & lastBit ? window - 1 : window;
    uint64_t codes = allCodes & ~lastBit;
    int taken = 0, made = 0;
    while (codes) {
        const int code = std::countr_zero(codes);
        codes &= codes - 1;
        const int literals = code - taken;
        if (literals >= Room - made) {  // the line ends among these literals
            CopyLiterals(Out + made, In + taken, Room - made);
            Made = Room;
            return taken + Room - made;
        }
        CopyLiterals(Out + made, In + taken, literals);
        made += literals;
        const int n = In[code] & 0x3F;
        FillRun(Out + made, In[code + 1], n);
        made += n;
        taken = code + 2;
        if (made >= Room) {
            Made = made;
            return taken;
        }
    }
    const int literals = std::min(end - taken, Room - made);
    CopyLiterals(Out + made, In + taken, literals);
    Made = made + literals;
    return taken + literals;
}

// Spreads the eight pixels of one plane byte (bit 7 = leftmost) over the nibbles of four
// packed 4-bit BMP bytes, as bit 0 of each nibble. Byte m of the answer (little-endian) holds
// pixel 2m in its high nibble and pixel 2m + 1 in its low nibble.
constexpr std::array<uint32_t, 256> MakePlaneSpread() {
    std::array<uint32_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        uint32_t spread = 0;
        for (int pixel = 0; pixel < 8; ++pixel) {
            if (b & (0x80 >> pixel)) spread |= 1u << (8 * (pixel / 2) + (pixel % 2 ? 0 : 4));
        }
        table[b] = spread;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kPlaneSpread = MakePlaneSpread();

TRGBQuad* ColorTable(tagBITMAPINFO* Info) {
    return reinterpret_cast<TRGBQuad*>(reinterpret_cast<uint8_t*>(Info) + kInfoHeaderSize);
}

// Entry i of the BMP table from the i-th red, green, blue triple.
void CopyRgbTriples(const uint8_t* Rgb, int Count, TRGBQuad* Table) {
    for (int i = 0; i < Count; ++i) {
        Table[i] = {Rgb[3 * i + 2], Rgb[3 * i + 1], Rgb[3 * i], 0};
    }
}

}  // namespace

// ---- TDecoder -------------------------------------------------------------------------------

TDecoder::TDecoder() {
    std::memset(FReadBuffer, 0, sizeof FReadBuffer);
}

std::unique_ptr<uint8_t[]> TDecoder::MakeBMIInfo(TStream* Source) {
    // The DIB unit lays the block out, its colour table zero until the file's colours fill it.
    dib::BmpHead head;
    head.info = MakeBMInfoHeader();
    head.tableEntries = uint32_t(GetPaletteSize()) / sizeof(TRGBQuad);
    FInfoSize = uint16_t(head.InfoSize());
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[FInfoSize]);
    if (!block) OutOfMemoryError();
    head.WriteInfo(block.get());
    MakeBMIColors(Source, reinterpret_cast<tagBITMAPINFO*>(block.get()));
    return block;
}

TBitmapFileHeader TDecoder::MakeBMFileHeader(tagBITMAPINFO* /*Info*/) {
    return dib::MakeFileHeader(FInfoSize, uint32_t(GetImageSize()));
}

int TDecoder::GetImageSize() {
    return FRowSize * FRowCount;
}

TBitmapInfoHeader TDecoder::MakeInfoHeader(uint16_t BitCount, uint32_t ColorsUsed) {
    // A positive height: rows are stored bottom-up.
    return dib::MakeInfoHeader(FPixelWidth, FRowCount, BitCount, ColorsUsed,
                               uint32_t(GetImageSize()));
}

void TDecoder::Refill(TStream* Source) {
    const int64_t got = Source->Read(FReadBuffer, kReadBufferSize);
    if (got <= 0) throw EReadError(resstr::SReadError);
    FReadLen = int32_t(got);
    FReadPos = 0;
}

int TDecoder::DecodeInto(TStream* Source, int Count, uint8_t* Out) {
    int pos = FReadPos, len = FReadLen, i = 0;
    while (i < Count) {
        if (pos == len) {
            Refill(Source);
            pos = 0, len = FReadLen;
        }
        int made = 0;
        const int taken = DecodeWindow(FReadBuffer + pos, len - pos, Count - i, Out + i, made);
        if (taken == 0) {
            // A run code in the buffer's last byte: its value is the next buffer's first.
            const int n = FReadBuffer[pos] & 0x3F;
            Refill(Source);
            FillRun(Out + i, FReadBuffer[0], n);
            made = n;
            pos = 1, len = FReadLen;
        } else {
            pos += taken;
        }
        i += made;
    }
    FReadPos = pos;
    FReadLen = len;
    return i;
}

void TDecoder::Decode_Row(TStream* Source, int Count, TMemoryStream* Dest) {
    if (Count <= 0) return;
    const int64_t start = Dest->GetPosition();
    // Where a stream write would fail, so does this one, before anything is written.
    if (start < 0) throw EWriteError(resstr::SWriteError);
    const int64_t oldSize = Dest->GetSize();
    // Room for the longest possible last run and the 16-byte stores of short ones. The
    // decoders' own line streams are made this large once; any other stream grows here and
    // is cut back to what was written afterwards.
    const int64_t room = start + Count + kLineSlack;
    const bool grown = oldSize < room;
    if (grown) Dest->SetSize(room);
    auto* const memory = static_cast<uint8_t*>(Dest->Memory());
    // As a stream write does, a position past the end leaves zeros in between.
    if (start > oldSize) std::memset(memory + oldSize, 0, size_t(start - oldSize));
    const int written = DecodeInto(Source, Count, memory + start);
    if (grown) Dest->SetSize(std::max(oldSize, start + written));
    Dest->SetPosition(start + written);
}

void TDecoder::Prepare(TStream* Source, const TPCXHeader& Header, int BitsPerPixel, int Planes) {
    FRowCount = Header.Ymax - Header.Ymin + 1;
    FPixelWidth = Header.Xmax - Header.Xmin + 1;
    if (FRowCount <= 0 || FPixelWidth <= 0) throw EInvalidGraphic(QString::fromUtf8(kBadSize));
    // A scan line must hold every pixel of the width; a shorter one would leave the reader
    // to invent pixels, so such a header is refused as corrupt.
    if (Header.BytesPerLine <= 0 ||
        int64_t(Header.BytesPerLine) * 8 < int64_t(FPixelWidth) * BitsPerPixel)
        throw EInvalidGraphic(QString::fromUtf8(kBadBytesPerLine));
    // The BMP takes all planes' bits of a pixel together: 8 bits or 4.
    FRowSize = int32_t(dib::RowSize(FPixelWidth, BitsPerPixel * Planes));
    FLineLength = Header.BytesPerLine * Planes;

    // No picture of more pixels than any reader here builds. That also keeps the BMP's
    // sizes within its 32-bit fields.
    const int64_t imageSize = int64_t(FRowSize) * FRowCount;
    if (int64_t(FPixelWidth) * FRowCount > pixel_budget::kMaxPicturePixels ||
        imageSize > INT32_MAX - kFileHeaderSize - kInfoHeaderSize - GetPaletteSize())
        throw EInvalidGraphic(QString::fromUtf8(kTooLarge));

    // Two encoded bytes give at most 63 decoded ones. A header that asks for more scan-line
    // bytes than the data could ever give would end with the stream read error after the
    // whole BMP had been allocated; a tiny hostile file could so claim gigabytes. Raise that
    // same error now, before anything is allocated.
    const int64_t encoded = std::max<int64_t>(0, Source->GetSize() - kDataOffset);
    const int64_t mostDecodable = encoded / 2 * kMaxRun + encoded % 2;
    if (int64_t(FLineLength) * FRowCount > mostDecodable) throw EReadError(resstr::SReadError);
}

template <class RowWriter>
void TDecoder::DecodeRows(TStream* Source, const TPCXHeader& Header, int BitsPerPixel, int Planes,
                          TMemoryStream* Dest, RowWriter WriteRow) {
    Prepare(Source, Header, BitsPerPixel, Planes);
    {
        std::unique_ptr<uint8_t[]> info = MakeBMIInfo(Source);
        const TBitmapFileHeader fileHeader =
            MakeBMFileHeader(reinterpret_cast<tagBITMAPINFO*>(info.get()));
        FBitsOffset = int32_t(fileHeader.bfOffBits);
        // The exact size, once: the rows are then written in place.
        Dest->SetSize(fileHeader.bfSize);
        Dest->SetPosition(0);
        Dest->WriteBuffer(&fileHeader, kFileHeaderSize);
        Dest->WriteBuffer(info.get(), FInfoSize);
    }

    TMemoryStream line;
    line.SetSize(int64_t(FLineLength) + kLineSlack);
    Source->SetPosition(kDataOffset);
    uint8_t* const bits = static_cast<uint8_t*>(Dest->Memory()) + FBitsOffset;
    // PCX scan lines run top to bottom, BMP rows bottom to top.
    for (int y = FRowCount - 1; y >= 0; --y) {
        line.SetPosition(0);
        Decode_Row(Source, FLineLength, &line);
        WriteRow(static_cast<const uint8_t*>(line.Memory()), bits + int64_t(FRowSize) * y);
    }
    work_meter::Count(uint64_t(FLineLength) * uint64_t(FRowCount));
}

// ---- TDecoder256 ----------------------------------------------------------------------------

TBitmapInfoHeader TDecoder256::MakeBMInfoHeader() {
    return MakeInfoHeader(8, 256);
}

void TDecoder256::MakeBMIColors(TStream* Source, tagBITMAPINFO* Info) {
    uint8_t rgb[256 * 3];
    // A file without the table at its end (or too short to hold one) gets a grey ramp, the
    // usual reading of such files, so that no entry is left undefined.
    for (int i = 0; i < 256; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t(i);
    const int64_t tail = Source->GetSize() - kVgaPaletteTail;
    if (tail >= 0) {
        Source->SetPosition(tail);
        uint8_t marker = 0;
        uint8_t table[sizeof rgb];
        if (Source->Read(&marker, 1) == 1 && marker == kVgaPaletteMarker &&
            Source->Read(table, sizeof table) == int64_t(sizeof table))
            std::memcpy(rgb, table, sizeof rgb);
    }
    CopyRgbTriples(rgb, 256, ColorTable(Info));
}

int TDecoder256::DecodeStream(TStream* Source, const TPCXHeader& Header, TMemoryStream* Dest) {
    DecodeRows(Source, Header, 8, 1, Dest, [this](const uint8_t* line, uint8_t* row) {
        const int copied = std::min(FRowSize, FLineLength);
        std::memcpy(row, line, size_t(copied));
        std::memset(row + copied, 0, size_t(FRowSize - copied));
    });
    return 1;
}

// ---- TDecoder16 -----------------------------------------------------------------------------

TBitmapInfoHeader TDecoder16::MakeBMInfoHeader() {
    return MakeInfoHeader(4, 0);
}

void TDecoder16::MakeBMIColors(TStream* Source, tagBITMAPINFO* Info) {
    TPCXHeader header{};
    Source->SetPosition(0);
    Source->Read(&header, sizeof header);
    CopyRgbTriples(header.ColorMap, 16, ColorTable(Info));
}

int TDecoder16::DecodeStream(TStream* Source, const TPCXHeader& Header, TMemoryStream* Dest) {
    const int planeBytes = Header.BytesPerLine;
    DecodeRows(Source, Header, 1, 4, Dest, [this, planeBytes](const uint8_t* line, uint8_t* row) {
        // Each plane byte k gives one bit of the colour index of 8 pixels; the four planes'
        // bytes k make the 4 packed bytes k of the row. Packed bytes past FRowSize are dropped.
        const uint8_t* p0 = line;
        const uint8_t* p1 = line + planeBytes;
        const uint8_t* p2 = line + 2 * planeBytes;
        const uint8_t* p3 = line + 3 * planeBytes;
        const int groups = std::min(FRowSize / 4, planeBytes);
        for (int k = 0; k < groups; ++k) {
            const uint32_t packed = kPlaneSpread[p0[k]] | kPlaneSpread[p1[k]] << 1 |
                                    kPlaneSpread[p2[k]] << 2 | kPlaneSpread[p3[k]] << 3;
            std::memcpy(row + 4 * k, &packed, 4);
        }
        std::memset(row + 4 * groups, 0, size_t(FRowSize - 4 * groups));
    });
    return 1;
}

// ---- TPCXBitmap -----------------------------------------------------------------------------

std::unique_ptr<TMemoryStream> TPCXBitmap::ConvertStream(TStream* Stream) {
    Stream->SetPosition(0);
    // A short read keeps what the header held before: such a stream is no PCX file of either
    // kind unless its first bytes say so.
    Stream->Read(&FPcxHeader, sizeof FPcxHeader);
    if (FPcxHeader.Manufacturer != 10) return nullptr;
    std::unique_ptr<TDecoder> decoder;
    if (FPcxHeader.BitsPerPixel == 8 && FPcxHeader.Planes == 1) {
        FColorModel = TPCXColorModel::Color256;
        decoder = std::make_unique<TDecoder256>();
    } else if (FPcxHeader.BitsPerPixel == 1 && FPcxHeader.Planes == 4) {
        FColorModel = TPCXColorModel::Color16;
        decoder = std::make_unique<TDecoder16>();
    } else {
        return nullptr;
    }
    auto bmp = std::make_unique<TMemoryStream>();
    decoder->DecodeStream(Stream, FPcxHeader, bmp.get());
    bmp->SetPosition(0);
    return bmp;
}

void TPCXBitmap::LoadFromStream(TStream* Stream) {
    if (std::unique_ptr<TMemoryStream> bmp = ConvertStream(Stream)) {
        TBitmap::LoadFromStream(bmp.get());
        return;
    }
    // Not one of the two kinds: the bitmap loader reads on from where the header read
    // stopped, as it would for any stream it is handed.
    TBitmap::LoadFromStream(Stream);
}
