// platform/core: what the rest of the class library and every program stand on. Root
// classes and small value types (here), error classes with their French texts (SysUtils.h) and
// the French texts of the system's and libjpeg's errors (ErrorTexts.h), streams over memory and
// files (Streams.h), the memory service: large arrays, free memory, the
// pixel budget every reader asks (Memory.h), private snapshots of large files (FileSnapshot.h),
// and processor-specific fast paths with their plain twins (FastPaths.h).
//
// Root classes and small value types of the class library.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <typeinfo>

#include "SysUtils.h"

class TObject {
  public:
    virtual ~TObject() = default;
    // Class name as the class library reports it ("TBitmap", "TGIFImage", ...).
    virtual QString ClassName() const;
};

// Objects that can copy themselves from one another. Assign asks the source to AssignTo this
// object; when neither side knows the other, the conversion error says which classes met.
class TPersistent : public TObject {
  public:
    virtual void Assign(TPersistent* Source);

  protected:
    virtual void AssignTo(TPersistent* Dest);
    virtual void DefineProperties(void* /*Filer*/) {}
    [[noreturn]] void AssignError(TPersistent* Source);
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

struct TPoint {
    int X = 0, Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};
inline TRect Rect(int left, int top, int right, int bottom) {
    return {left, top, right, bottom};
}
inline TRect Bounds(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

// Colours as the class library stores them: 0x00BBGGRR; negative values are system colours.
using TColor = int32_t;
namespace colors {
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBtnFace = int32_t(0x8000000F);
constexpr TColor clWindow = int32_t(0x80000005);
constexpr TColor clWindowText = int32_t(0x80000008);
}  // namespace colors
using namespace colors;

inline uint8_t GetRValue(TColor c) {
    return uint8_t(c);
}
inline uint8_t GetGValue(TColor c) {
    return uint8_t(c >> 8);
}
inline uint8_t GetBValue(TColor c) {
    return uint8_t(c >> 16);
}
inline TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
    return TColor(r | (g << 8) | (b << 16));
}
// System colours (negative) resolved to plain RGB through the application's palette.
TColor ColorToRGB(TColor c);
