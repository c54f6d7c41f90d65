// PNG through libpng, called directly rather than through Qt's reader: libpng's default error
// handler writes its messages to the standard error ("libpng error: IEN: invalid chunk type"),
// which Qt's reader leaves in place, so a damaged picture inside a metafile printed on the
// user's terminal. Here every message is kept, and a damaged stream is only a null picture.
#include "EmbeddedPicture.h"

// clang-format off
#include <png.h>
// clang-format on
#include <QtEndian>
#include <csetjmp>
#include <cstring>

#include "ImageAlloc.h"
#include "Jpeg.h"
#include "WorkMeter.h"

bool StartsWithPngSignature(const uint8_t* data, size_t size) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

namespace {
// Whether the chunks of a PNG stream, from its header chunk to its end chunk, all lie within
// `size` bytes. The PNG reader allocates what a chunk's length declares before it finds the
// data missing: a few hundred bytes claiming a gigabyte of text cost a gigabyte. A PNG cut
// short fails in that reader anyway, so such a stream is refused before it is read.
bool PngChunksComplete(const uint8_t* data, size_t size) {
    size_t at = 8;             // past the signature
    while (size - at >= 12) {  // length, type, data, checksum
        const uint32_t length = qFromBigEndian<uint32_t>(data + at);
        if (length > size - at - 12) return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
        at += 12 + size_t(length);
    }
    return false;
}

// The size the header chunk declares; empty when the stream does not start with one.
QSize PngDeclaredSize(const uint8_t* data, size_t size) {
    if (size < 8 + 8 + 13 || qFromBigEndian<uint32_t>(data + 8) != 13 ||
        std::memcmp(data + 12, "IHDR", 4) != 0)
        return {};
    const uint32_t width = qFromBigEndian<uint32_t>(data + 16);
    const uint32_t height = qFromBigEndian<uint32_t>(data + 20);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return {};
    return QSize(int(width), int(height));
}

struct PngSource {
    const uint8_t* data;
    size_t size, at;
};

// libpng reports a failure by calling the error function, which must not return: it jumps back
// to DecodePngRows, which keeps no C++ object with a destructor in its own frame.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->at) png_error(png, "data ends early");
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
}

// Decodes every row into `image` (of the declared size, 32 bits a pixel) as blue, green, red,
// alpha bytes, which is QImage's ARGB32 on a little-endian machine. False on any failure.
bool DecodePngRows(png_structp png, png_infop info, PngSource* source, QImage* image) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, ReadPngBytes);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != uint32_t(image->width()) ||
        png_get_image_height(png, info) != uint32_t(image->height()))
        return false;
    png_set_expand(png);    // palettes and grey of fewer bits to 8 bits, transparency to alpha
    png_set_scale_16(png);  // 16 bits a channel rounded to 8
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(image->width()) * 4) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < image->height(); ++y) png_read_row(png, image->scanLine(y), nullptr);
    return true;
}

QImage DecodePng(const uint8_t* data, size_t size, QSize declared) {
    // An interlaced picture is written in seven passes over the same rows: they start zero.
    QImage image = NewImage(declared.width(), declared.height(), QImage::Format_ARGB32);
    if (image.isNull()) return {};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    PngSource source{data, size, 0};
    const bool decoded = info && DecodePngRows(png, info, &source, &image);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!decoded) return {};
    work_meter::CountArea(image.width(), image.height());
    return image;
}
}  // namespace

QImage DecodeEmbeddedPicture(QByteArrayView bytes, pixel_budget::PixelBudget& budget) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = size_t(bytes.size());
    if (StartsWithPngSignature(data, size)) {
        const QSize declared = PngDeclaredSize(data, size);
        if (declared.isEmpty() || !PngChunksComplete(data, size) ||
            !budget.TryClaim(declared.width(), declared.height(), 4))
            return {};
        QImage image = DecodePng(data, size, declared);
        if (image.isNull()) budget.Release(declared.width(), declared.height());
        return image;
    }
    const QSize declared = JpegDeclaredSize(data, size);
    if (declared.isEmpty() || !budget.TryClaim(declared.width(), declared.height(), 4)) return {};
    try {
        return DecodeJpeg(data, size);
    } catch (const Exception&) {
        budget.Release(declared.width(), declared.height());
        return {};
    }
}
