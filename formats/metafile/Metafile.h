// formats/metafile: Windows metafiles, WMF and EMF, played by our own GDI engine. The picture
// class (here), the loaded and checked metafile (MetafilePicture.h), the two front ends that
// decode records (MetafileRecords.h, MetafilePlayers.h, WmfPlayer.cpp, EmfPlayer.cpp), the engine
// that plays a device context onto a QPainter (GdiEngine.h; text, fonts and bitmaps beside it) and
// the bitmaps records carry (MetafileDib.h).
//
// The class library's metafile picture: WMF (placeable or not) and EMF files, drawn by our own
// GDI playback engine, registered in the picture framework under "wmf" and "emf".
#pragma once

#include <QByteArray>
#include <QImage>

#include "Graphics.h"
#include "Memory.h"
#include "MetafilePicture.h"

class TMetafile : public TGraphic {
  public:
    TMetafile() = default;
    ~TMetafile() override = default;
    QString ClassName() const override { return QStringLiteral("TMetafile"); }

    // Plays the picture stretched into Rect of the canvas, clipped to it.
    void Draw(TCanvas* ACanvas, const TRect& Rect) override;
    bool GetEmpty() override { return picture_.IsEmpty(); }
    // Size in pixels at 96 dots per inch, unless set otherwise.
    int GetWidth() override;
    int GetHeight() override;
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;

    // Reads the rest of the stream as a metafile; raises EInvalidGraphic "Métafichier
    // incorrect (...)" when it is not a usable one, and keeps the previous picture then.
    void LoadFromStream(TStream* Stream) override;
    // Writes the metafile's bytes as they were read.
    void SaveToStream(TStream* Stream) override;
    // The same from bytes in memory (pictures embedded in documents).
    void LoadFromBytes(QByteArray Bytes);
    void Assign(TPersistent* Source) override;

    bool GetEnhanced() const { return picture_.GetFormat() == metafile::Format::kEmf; }
    const metafile::Picture& Picture() const { return picture_; }
    // How often the picture was played to draw it (repaints at one size reuse the first).
    int Plays() const { return plays_; }

  private:
    // Draws from the image the picture was last played into, playing it again only for
    // another size or another background. False: not cached (the caller plays it directly).
    bool DrawCached(TCanvas* canvas, QPainter& painter, const QRect& target);
    // Drops the cache and claims one of the given size; false when the budget refuses it.
    bool ClaimCache(QSize size);
    void Forget();

    metafile::Picture picture_;
    int width_ = -1, height_ = -1;  // set sizes; -1: the picture's own
    QImage cache_, cacheBackground_;
    pixel_budget::PixelBudget cacheBudget_;  // what the cache and its background cost
    int plays_ = 0;
};
