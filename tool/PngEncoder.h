// PNG files written in the colour type a picture needs: a palette (with its transparency) for a
// picture of at most 256 colours, grey for a grey picture, RGB for an opaque one, RGBA only when
// some pixel is not opaque. Rows are filtered as each compresses best and the whole is deflated
// by libdeflate, which packs photographs smaller than zlib at a fraction of its time.
#pragma once

#include <QByteArray>
#include <QImage>

namespace outil {

// The picture as a PNG file; empty for a null picture. Raises EOutOfMemory when memory is short.
QByteArray EncodePngBytes(const QImage& picture);

}  // namespace outil
