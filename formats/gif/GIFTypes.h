// Unit GIFImage: the records that mirror a GIF file's blocks, the enumerations and sets, the
// unit-wide settings, the unit's error class and the warning event.
#pragma once

#include <QString>
#include <bit>
#include <cstdint>
#include <functional>

#include "Classes.h"
#include "SysUtils.h"
#include "Threads.h"

// The records are read from and written to streams byte for byte, so the machine must store
// multi-byte fields the way GIF files do.
static_assert(std::endian::native == std::endian::little, "GIF records are little-endian");

// ---- records that mirror the file ------------------------------------------------------------

#pragma pack(push, 1)
// Logical screen descriptor.
struct TGIFScreenRec {
    uint16_t Width;
    uint16_t Height;
    // Bit 7 global colour table present; bits 4-6 colour resolution - 1; bit 3 sort flag;
    // bits 0-2 table size n (2^(n+1) entries).
    uint8_t Compact;
    uint8_t BackgroundColorIndex;
    uint8_t AspectRatio;  // 0 = none given
};

// One frame's image descriptor.
struct TImageDescriptor {
    uint8_t Separator;  // 0x2C
    uint16_t Left;
    uint16_t Top;
    uint16_t Width;
    uint16_t Height;
    // Bit 7 local colour table present; bit 6 interlaced; bit 5 sort flag; bits 0-2 table size.
    uint8_t PackedFields;
};

// Body of a graphic control extension.
struct TGIFGCERec {
    uint8_t BlockSize;  // 4 in a well-formed file
    // Bits 2-4 disposal method; bit 1 user input; bit 0 transparent colour flag.
    uint8_t PackedFields;
    uint16_t DelayTime;  // hundredths of a second
    uint8_t TransparentColorIndex;
    uint8_t Terminator;
};

// Body of a plain text extension.
struct TGIFPlainTextExtensionRec {
    uint8_t BlockSize;  // 12 in a well-formed file
    uint16_t Left;
    uint16_t Top;
    uint16_t Width;
    uint16_t Height;
    uint8_t CellWidth;
    uint8_t CellHeight;
    uint8_t TextFGColorIndex;
    uint8_t TextBGColorIndex;
};

using TGIFIdentifierCode = char[8];
using TGIFAuthenticationCode = char[3];

// Identifier and authentication code of an application extension.
struct TGIFApplicationRec {
    TGIFIdentifierCode Identifier;
    TGIFAuthenticationCode Authentication;
};

struct TGIFColor {
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
    friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

struct TGIFVersionRec {
    char Text[3];
};
#pragma pack(pop)

static_assert(sizeof(TGIFScreenRec) == 7);
static_assert(sizeof(TImageDescriptor) == 10);
static_assert(sizeof(TGIFGCERec) == 6);
static_assert(sizeof(TGIFPlainTextExtensionRec) == 13);
static_assert(sizeof(TGIFApplicationRec) == 11);
static_assert(sizeof(TGIFColor) == 3);
static_assert(sizeof(TGIFVersionRec) == 3);

// ---- enumerations ------------------------------------------------------------------------------

enum TGIFVersion : uint8_t { gvUnknown, gv87a, gv89a };
enum TGIFSeverity : uint8_t { gsInfo, gsWarning, gsError };
enum TDisposalMethod : uint8_t { dmNone, dmNoDisposal, dmBackground, dmPrevious };
enum TGIFDrawOption : uint8_t {
    goAsync,
    goTransparent,
    goAnimate,
    goLoop,
    goLoopContinously,
    goValidateCanvas,
    goDirectDraw,
    goClearOnLoop,
    goTile,
    goDither,
    goAutoDither
};
enum TGIFCompression : uint8_t { gcLZW, gcRLE };
enum TColorReduction : uint8_t {
    rmNone,
    rmWindows20,
    rmWindows256,
    rmWindowsGray,
    rmMonochrome,
    rmGrayScale,
    rmNetscape,
    rmQuantize,
    rmQuantizeWindows,
    rmPalette
};
enum TDitherMode : uint8_t {
    dmNearest,
    dmFloydSteinberg,
    dmStucki,
    dmSierra,
    dmJaJuNI,
    dmSteveArche,
    dmBurkes
};
enum TGIFOptimizeOption : uint8_t { ooCrop, ooMerge, ooCleanup, ooColorMap, ooReduceColors };

// A set of enumeration members, member i stored as bit i of Storage.
template <class Enum, class Storage>
class TGIFSet {
  public:
    constexpr TGIFSet() = default;
    constexpr TGIFSet(std::initializer_list<Enum> members) {
        for (Enum m : members) bits_ |= Bit(m);
    }
    constexpr bool Contains(Enum m) const { return bits_ & Bit(m); }
    constexpr TGIFSet& Include(Enum m) {
        bits_ |= Bit(m);
        return *this;
    }
    constexpr TGIFSet& Exclude(Enum m) {
        bits_ &= Storage(~Bit(m));
        return *this;
    }
    constexpr TGIFSet operator+(TGIFSet o) const { return FromBits(bits_ | o.bits_); }
    constexpr TGIFSet operator-(TGIFSet o) const { return FromBits(bits_ & Storage(~o.bits_)); }
    constexpr TGIFSet operator*(TGIFSet o) const { return FromBits(bits_ & o.bits_); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr Storage Bits() const { return bits_; }
    static constexpr TGIFSet FromBits(Storage b) {
        TGIFSet s;
        s.bits_ = b;
        return s;
    }
    friend constexpr bool operator==(TGIFSet, TGIFSet) = default;

  private:
    static constexpr Storage Bit(Enum m) { return Storage(Storage(1) << unsigned(m)); }
    Storage bits_ = 0;
};

using TGIFDrawOptions = TGIFSet<TGIFDrawOption, uint16_t>;
using TGIFOptimizeOptions = TGIFSet<TGIFOptimizeOption, uint8_t>;
static_assert(sizeof(TGIFDrawOptions) == 2);
static_assert(sizeof(TGIFOptimizeOptions) == 1);

// ---- other types -------------------------------------------------------------------------------

// Receives the unit's non-fatal problems: the object that met the condition, the severity and
// the message.
using TGIFWarning =
    std::function<void(TObject* Sender, TGIFSeverity Severity, const QString& Message)>;

// The unit's error: a kind of invalid picture data, carrying only its message.
MIRANDEL_EXCEPTION(GIFException, EInvalidGraphic);

class TGIFImage;
class TGIFPainter;
using PGIFPainter = TGIFPainter**;  // the owner's variable that refers to a painter

// ---- unit-wide settings ------------------------------------------------------------------------

// Version texts for writing, indexed by gv87a and gv89a; reading does not consult them.
struct TGIFVersionTexts {
    TGIFVersionRec Texts[2];
    TGIFVersionRec& operator[](TGIFVersion v) { return Texts[v == gv89a ? 1 : 0]; }
};
extern TGIFVersionTexts GIFVersions;

extern int GIFDelayExp;      // milliseconds per delay unit at nominal speed
extern int GIFDefaultDelay;  // delay units of a frame without a delay
extern int GIFMinimumDelay;
extern int GIFMaximumDelay;
extern TGIFDrawOptions GIFImageDefaultDrawOptions;
extern TColorReduction GIFImageDefaultColorReduction;
extern int GIFImageDefaultColorReductionBits;
extern TDitherMode GIFImageDefaultDitherMode;
extern TGIFCompression GIFImageDefaultCompression;
extern TThreadPriority GIFImageDefaultThreadPriority;
extern int GIFImageDefaultAnimationSpeed;
extern bool DoAutoDither;   // set at start-up: the screen works with a palette
extern bool PaletteDevice;  // set at start-up: 8 bits per pixel or fewer
extern bool GIFImageRenderOnLoad;
extern bool GIFImageOptimizeOnStream;
extern uint16_t CF_GIF;  // clipboard format of GIF pictures, set at start-up

// The unit's texts, one place for every raiser and every test.
namespace gif_text {
inline const char* const SLoading = "Loading...";
inline const char* const SCopying = "Copying...";
inline const char* const SOptimizing = "Optimizing...";
inline const char* const SInvalidPixelCoordinates = "Invalid pixel coordinates";
inline const char* const SImageEmpty = "Image is empty";
inline const char* const SImageWidthTooSmall = "Image width too small for contained frames";
inline const char* const SImageHeightTooSmall = "Image height too small for contained frames";
inline const char* const SImageExceedsScreen = "Image exceeds Logical Screen size";
inline const char* const SUnsupportedClass = "Object type not supported for operation";
inline const char* const SInvalidBitsPerPixel = "Invalid Bits Per Pixel value";
inline const char* const SInvalidColorIndex = "Invalid color index";
inline const char* const SColorTableOverflow = "Color table overflow";
inline const char* const SColorTableEmpty = "Color table is empty";
inline const char* const SNoColorTable = "No global or local color table defined";
inline const char* const SPrematureEnd = "Premature end of data";
inline const char* const SInvalidSignature = "Invalid GIF signature";
inline const char* const SUnknownBlockType = "Unknown GIF block type";
inline const char* const SInvalidIntroducer = "Invalid extension introducer";
inline const char* const SUnknownExtension = "Unknown extension type";
inline const char* const SExtensionLabelMismatch =
    "Internal error: Extension Instance does not match Extension Label";
inline const char* const SUnsupportedAppBlockSize = "Unsupported Application Extension block size";
inline const char* const SInvalidData = "Invalid GIF data";
inline const char* const SInvalidTrailer = "Invalid Image trailer";
inline const char* const SCircularTable = "Circular decoder table entry";
inline const char* const SBitBufferUnderrun = "Decoder bit buffer under-run";
inline const char* const SInvalidCodeSize = "Invalid LZW minimum code size (above 11)";
}  // namespace gif_text
