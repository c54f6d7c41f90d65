// formats/pcx: PCX pictures. The reader (here) turns a PCX file into a BMP for the bitmap
// class; MImage.h registers it for "PCX" at start-up and gives the main window its picture
// control.
//
// PCX reader: a bitmap class that turns 16-colour (1 bit x 4 planes) and 256-colour
// (8 bits x 1 plane) PCX files into a BMP file in memory and lets TBitmap load that.
// Anything else is handed to TBitmap's own loader untouched.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>

#include "Classes.h"
#include "Dib.h"
#include "Graphics.h"
#include "Streams.h"

static_assert(std::endian::native == std::endian::little,
              "the PCX header is read as a little-endian memory image");

#pragma pack(push, 1)
// The first 70 bytes of the 128-byte PCX file header, read byte for byte.
struct TPCXHeader {
    uint8_t Manufacturer;  // 10 for every PCX file
    uint8_t Version;       // not examined
    uint8_t Encoding;      // not examined: the data is always run-length decoded
    uint8_t BitsPerPixel;  // per plane
    int16_t Xmin, Ymin, Xmax, Ymax;
    uint16_t HRes, VRes;   // not used
    uint8_t ColorMap[48];  // 16 entries of red, green, blue
    uint8_t Reserved;
    uint8_t Planes;
    int16_t BytesPerLine;  // per plane
    uint16_t PaletteInfo;  // not used
};
static_assert(sizeof(TPCXHeader) == 70);
#pragma pack(pop)

enum class TPCXColorModel : uint8_t { Color16 = 0, Color256 = 1 };

// Decodes one PCX file into a BMP file. One instance serves one file: the read buffer and its
// position carry over from one scan line to the next.
class TDecoder : public TObject {
  public:
    // The size of the encoded input buffer; the source is never read byte by byte.
    static constexpr int kReadBufferSize = 1024;
    // Bytes behind the buffer that the decoder may read but never takes as input.
    static constexpr int kReadSlack = 80;
    // A run writes at most this many bytes.
    static constexpr int kMaxRun = 63;
    // Room a line buffer has behind its Count bytes, so that any run, even the last one, is
    // written in full with whole-word stores.
    static constexpr int kLineSlack = 64;

    TDecoder();

    // Allocates the info block (FInfoSize bytes): the info header and the colour table.
    virtual std::unique_ptr<uint8_t[]> MakeBMIInfo(TStream* Source);
    virtual TBitmapInfoHeader MakeBMInfoHeader() = 0;
    virtual void MakeBMIColors(TStream* Source, tagBITMAPINFO* Info) = 0;
    virtual int GetPaletteSize() = 0;
    // Writes the whole BMP into Dest; answers 1. Failures are raised.
    virtual int DecodeStream(TStream* Source, const TPCXHeader& Header, TMemoryStream* Dest) = 0;

    // Run-length decodes at least Count bytes from Source and writes them to Dest at its
    // position. A run is written in full even past Count; Dest's position ends after the last
    // byte decoded. A stream already longer than that may also see its next bytes, up to
    // Count + kLineSlack from the position, overwritten: they lie past the scan line.
    void Decode_Row(TStream* Source, int Count, TMemoryStream* Dest);
    TBitmapFileHeader MakeBMFileHeader(tagBITMAPINFO* Info);
    int GetImageSize();

  protected:
    // Sizes, validates and fills in everything DecodeStream needs before any row is decoded.
    // Raises EInvalidGraphic for a header this reader cannot draw and the stream read error
    // when the data could never hold the rows the header promises.
    // BitsPerPixel and Planes are the PCX kind's (8 x 1 or 1 x 4).
    void Prepare(TStream* Source, const TPCXHeader& Header, int BitsPerPixel, int Planes);
    // The steps both decoders share: BMP headers, then each scan line from the top, decoded
    // into a line buffer and turned into its BMP row by WriteRow(line, row).
    template <class RowWriter>
    void DecodeRows(TStream* Source, const TPCXHeader& Header, int BitsPerPixel, int Planes,
                    TMemoryStream* Dest, RowWriter WriteRow);
    // The info header both decoders write, with their bit count and colours used.
    TBitmapInfoHeader MakeInfoHeader(uint16_t BitCount, uint32_t ColorsUsed);
    // Fills the decoded bytes of one scan line into Out, which has room for Count + kLineSlack
    // bytes; answers how many were decoded (Count up to Count + kMaxRun - 1).
    int DecodeInto(TStream* Source, int Count, uint8_t* Out);
    void Refill(TStream* Source);

    int32_t FRowCount = 0;
    int32_t FPixelWidth = 0;
    int32_t FRowSize = -1;
    // Refills take kReadBufferSize bytes; the bytes behind them only let the decoder read its
    // input in whole blocks of 16 (and a window of 64) without a bounds check per block.
    uint8_t FReadBuffer[kReadBufferSize + kReadSlack];
    int32_t FReadLen = 0;
    int32_t FReadPos = 0;
    uint16_t FInfoSize = 0;
    int32_t FBitsOffset = 0;
    int32_t FLineLength = 0;  // encoded bytes of one scan line: bytes per line x planes
};

class TDecoder256 : public TDecoder {
  public:
    TBitmapInfoHeader MakeBMInfoHeader() override;
    void MakeBMIColors(TStream* Source, tagBITMAPINFO* Info) override;
    int GetPaletteSize() override { return 1024; }
    int DecodeStream(TStream* Source, const TPCXHeader& Header, TMemoryStream* Dest) override;
};

class TDecoder16 : public TDecoder {
  public:
    TBitmapInfoHeader MakeBMInfoHeader() override;
    void MakeBMIColors(TStream* Source, tagBITMAPINFO* Info) override;
    int GetPaletteSize() override { return 64; }
    int DecodeStream(TStream* Source, const TPCXHeader& Header, TMemoryStream* Dest) override;
};

class TPCXBitmap : public TBitmap {
  public:
    TPCXBitmap() = default;
    ~TPCXBitmap() override = default;

    void LoadFromStream(TStream* Stream) override;
    // Reads the header and, for a 16- or 256-colour file, answers a new memory stream holding
    // the BMP, positioned at 0; null for anything else, with Stream left after the header.
    std::unique_ptr<TMemoryStream> ConvertStream(TStream* Stream);

    const TPCXHeader& PcxHeader() const { return FPcxHeader; }
    TPCXColorModel ColorModel() const { return FColorModel; }

  private:
    TPCXHeader FPcxHeader{};
    TPCXColorModel FColorModel = TPCXColorModel::Color16;
};
