// A Windows metafile read into memory and checked: WMF (with or without the placeable head)
// or EMF. It knows its size and plays itself into any rectangle of a QPainter.
//
// This is what the metafile picture class and the RTF reader share: load the bytes once, draw
// them as often as asked.
#pragma once

#include <QByteArray>
#include <QPainter>
#include <QRectF>
#include <optional>
#include <vector>

#include "MetafilePlayers.h"

namespace metafile {

enum class Format { kWmf, kPlaceableWmf, kEmf };

class Picture {
  public:
    Picture() = default;
    // Checks the head and the chain of records; raises EInvalidGraphic when the bytes are not a
    // metafile, break a limit, or hold no usable head. A chain that breaks after the head keeps
    // the records before the break (a truncated file shows what it still has).
    static Picture Parse(QByteArray bytes);
    // True when bytes start like a metafile of either kind.
    static bool Sniff(const uint8_t* data, size_t size);
    // The kind of metafile the bytes start as, or nothing when they start as neither.
    static std::optional<Format> SniffFormat(const uint8_t* data, size_t size);
    // A bare WMF with the placeable header that files on disk start with put in front, for
    // metafiles stored without one (as RTF's \wmetafile holds them): its frame is
    // width x height hundredths of a millimetre.
    static QByteArray WithPlaceableHeader(const QByteArray& bareWmf, int widthMm100,
                                          int heightMm100);

    bool IsEmpty() const { return data_.isEmpty(); }
    Format GetFormat() const { return format_; }
    // Size in pixels at 96 dots per inch, and in hundredths of a millimetre.
    int Width() const { return widthPixels_; }
    int Height() const { return heightPixels_; }
    QSizeF SizeMm100() const { return sizeMm100_; }
    size_t RecordCount() const { return records_.size(); }
    // The records in file order, for tools that describe a metafile.
    const std::vector<RecordRef>& Records() const { return records_; }
    // What maps onto the target when the picture is played, in the metafile's device units.
    QRectF Frame() const { return frame_; }
    // EMF+ records found in comments, and whether the file says it holds nothing else.
    bool HasEmfPlus() const { return emfPlus_; }
    bool EmfPlusOnly() const { return emfPlusOnly_; }
    const QByteArray& Bytes() const { return data_; }

    // What one playback spent: work units, the pixels of the bitmaps it decoded, and whether
    // it reached the end (a playback that would pass its budget stops with what it drew).
    struct Report {
        int64_t work = 0, bitmapPixels = 0;
        bool complete = true;
    };
    // Draws the picture scaled into target (the painter's coordinates), clipped to it.
    Report Play(QPainter& painter, const QRectF& target) const;

  private:
    void ParseWmf();
    void ParseEmf();
    Report Run(GdiEngine& engine) const;
    void MeasureWmf();

    QByteArray data_;
    Format format_ = Format::kEmf;
    std::vector<RecordRef> records_;
    QRectF frame_;  // device space: what maps onto the target
    QPointF unitsPerMm_{96 / 25.4, 96 / 25.4};
    int widthPixels_ = 0, heightPixels_ = 0;
    QSizeF sizeMm100_;
    bool emfPlus_ = false, emfPlusOnly_ = false;
};

}  // namespace metafile
