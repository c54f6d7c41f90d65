// JPEG pictures through libjpeg (libjpeg-turbo's libjpeg API), called directly.
#pragma once

#include "Graphics.h"

// Every libjpeg failure, and data that ends before the picture does.
class EJPEG : public EInvalidGraphic {
  public:
    using EInvalidGraphic::EInvalidGraphic;
    const char* ClassName() const override { return "EJPEG"; }
};

class TJPEGImage : public TGraphic {
  public:
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;
    bool GetEmpty() override { return bitmap_.GetEmpty(); }
    int GetWidth() override { return bitmap_.GetWidth(); }
    int GetHeight() override { return bitmap_.GetHeight(); }
    void SetWidth(int) override {}  // a JPEG picture keeps the size of its data
    void SetHeight(int) override {}
    // Reads a whole JPEG file from the current position: baseline, progressive, grayscale,
    // RGB, CMYK and YCCK. Raises EJPEG with libjpeg's message in French on a failure, and
    // EInOutError ("Fichier JPEG tronqué") when the data ends before the picture.
    void LoadFromStream(TStream* Stream) override;
    void Assign(TPersistent* Source) override;
    bool Grayscale() const { return grayscale_; }
    const QImage& Image() const { return bitmap_.Image(); }

  protected:
    void AssignTo(TPersistent* Dest) override;

  private:
    TBitmap bitmap_;
    bool grayscale_ = false;
};

// Decodes JPEG data into a 32-bit image (8-bit grey for greyscale files), turned upright as its
// Exif orientation asks. Raises EJPEG, or EInOutError when the data ends before the picture.
QImage DecodeJpeg(const uint8_t* data, size_t size);

// The size the JPEG data declares, read from its headers by libjpeg without decoding anything,
// so that a caller can weigh it before the decoder allocates; an empty size when the data is not
// a JPEG stream or its headers are broken. Sides are those of the picture turned upright.
QSize JpegDeclaredSize(const uint8_t* data, size_t size);
