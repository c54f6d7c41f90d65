#include "Jpeg.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "ErrorTexts.h"
#include "ExifOrientation.h"
#include "ImageAlloc.h"
#include "Memory.h"
#include "WorkMeter.h"

namespace {

// libjpeg reports errors by calling error_exit, which must not return. We jump back to the
// decoding function. That function keeps no C++ object with a destructor in its own frame, so
// the jump skips no destructor: everything it needs is owned by the caller.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // libjpeg's English format of the message, which the class library words in French.
    const char* format;
};

void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    const int code = cinfo->err->msg_code;
    if (code > 0 && code <= cinfo->err->last_jpeg_message)
        err->format = cinfo->err->jpeg_message_table[code];
    std::longjmp(err->jump, 1);
}

// Data that ends early is a file that could not be read whole, not a picture refused.
bool EndedEarly(const ErrorManager& err) {
    return err.pub.msg_code == JWRN_JPEG_EOF || err.pub.msg_code == JERR_INPUT_EOF;
}

// Warnings are silent, except data that ends before the picture: the file is cut short and
// showing it half grey would present a failure as success.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnError(cinfo);
}

// A progressive file may repeat scans over the whole picture as often as it likes, each costing
// a pass over every block: a hundred kilobytes of empty scans on a large picture kept the
// decoder busy for minutes. Real files use about ten; the scans allowed shrink with the picture
// size so that all of them together stay within a few seconds of work.
constexpr int64_t kMaxScanPixels = int64_t(1) << 34;
constexpr int kMinScanLimit = 64, kMaxScanLimit = 1000;

struct ScanGuard {
    jpeg_progress_mgr pub;
    int maxScans;
    bool tripped;
};

void OnProgress(j_common_ptr cinfo) {
    auto* guard = reinterpret_cast<ScanGuard*>(cinfo->progress);
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= guard->maxScans) return;
    guard->tripped = true;
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// What a picture holds while it is decoded, counted in pixels of four bytes: the output (one
// byte a pixel in grey), and in a file read in several scans (progressive, or components in
// separate scans) every coefficient of every block of the whole picture, two bytes each, kept
// until the last scan.
int64_t HeldPixels(j_decompress_ptr cinfo, int64_t pixels, int64_t samples, int64_t unit) {
    const int64_t outputBytes = cinfo->jpeg_color_space == JCS_GRAYSCALE ? 1 : 4;
    const int64_t coefficientBytes = jpeg_has_multiple_scans(cinfo) ? 2 * samples : 0;
    return pixels / unit * (outputBytes * unit + coefficientBytes) / 4 + 1;
}

// Whether the data could fill the picture. Complete Huffman-coded data spends at least a bit on
// every 8 x 8 block of every component (each block of a scan starts with a code), and data that
// ends early is refused anyway, so such a file must hold that bit for every block, whatever its
// size: without it, a file of a kilobyte held tens of megabytes. Arithmetic coding spends far
// less on a flat picture (4000 x 3000 of one colour takes about fifty bytes), so an arithmetic-
// coded picture holding no more than the allowance for short data needs no data; beyond it the
// same bit per block is asked, and a larger picture that flat is refused: without that, 39
// bytes declaring 12801 x 10390 held 800 MB.
bool DataCoversEveryBlock(j_decompress_ptr cinfo, int64_t pixels, size_t size) {
    // Samples of all components per pixel, in units of 1 / (largest h x largest v factor).
    const int64_t unit = int64_t(cinfo->max_h_samp_factor) * cinfo->max_v_samp_factor;
    int64_t samples = 0;
    for (int c = 0; c < cinfo->num_components; ++c)
        samples += int64_t(cinfo->comp_info[c].h_samp_factor) * cinfo->comp_info[c].v_samp_factor;
    if (unit <= 0 || samples <= 0) return false;
    if (cinfo->arith_code && HeldPixels(cinfo, pixels, samples, unit) <= pixel_budget::kFreePixels)
        return true;
    const int64_t blockPixels = pixel_budget::MostPixelsFrom(size, pixel_budget::Coding::kJpeg);
    return pixels / unit * samples <= blockPixels;
}

struct Target {
    // Only the header is read, for the size it declares.
    bool headerOnly = false;
    QSize declared;
    QImage image;
    int orientation = kUpright;
    std::vector<uint8_t> cmykRow;
    bool grayscale = false;
    bool tooLarge = false;
    bool tooShort = false;
};

void ConvertCmykRow(const uint8_t* cmyk, QRgb* out, int width, bool adobeInverted) {
    // Adobe writes CMYK inverted (0 = full ink); others write it plainly, and 255 - v is v ^ 255.
    const unsigned flip = adobeInverted ? 0 : 255;
    for (int x = 0; x < width; ++x, cmyk += 4) {
        const unsigned k = cmyk[3] ^ flip;
        out[x] = qRgb(int((cmyk[0] ^ flip) * k / 255), int((cmyk[1] ^ flip) * k / 255),
                      int((cmyk[2] ^ flip) * k / 255));
    }
}

// The orientation the first Exif segment records.
int RecordedOrientation(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return ExifOrientation(m->data, m->data_length);
    return kUpright;
}

// Answers false with err->message filled on failure.
bool RunDecoder(jpeg_decompress_struct* cinfo, ErrorManager* err, ScanGuard* guard,
                const uint8_t* data, size_t size, Target* target) {
    cinfo->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = OnError;
    err->pub.emit_message = OnMessage;
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    target->orientation = RecordedOrientation(cinfo);
    if (target->headerOnly) {
        // The size the picture has once turned upright, as the decoder gives it.
        const bool swap = SwapsSides(target->orientation);
        target->declared = QSize(int(swap ? cinfo->image_height : cinfo->image_width),
                                 int(swap ? cinfo->image_width : cinfo->image_height));
        jpeg_destroy_decompress(cinfo);
        return true;
    }

    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    target->grayscale = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    cinfo->out_color_space = cmyk ? JCS_CMYK : target->grayscale ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    const int64_t pixels = int64_t(cinfo->image_width) * cinfo->image_height;
    if (pixels > pixel_budget::kMaxPicturePixels) {
        target->tooLarge = true;
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    // Refused before anything is allocated for its size.
    if (!DataCoversEveryBlock(cinfo, pixels, size)) {
        target->tooShort = true;
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    guard->pub.progress_monitor = OnProgress;
    guard->maxScans = int(std::clamp<int64_t>(kMaxScanPixels / std::max<int64_t>(pixels, 1),
                                              kMinScanLimit, kMaxScanLimit));
    cinfo->progress = &guard->pub;
    jpeg_start_decompress(cinfo);

    const int width = int(cinfo->output_width), height = int(cinfo->output_height);
    target->image = NewImage(width, height,
                             target->grayscale ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (target->image.isNull()) {
        target->tooLarge = true;
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    if (cmyk) target->cmykRow.resize(size_t(width) * 4);
    while (cinfo->output_scanline < cinfo->output_height) {
        const int y = int(cinfo->output_scanline);
        JSAMPROW row = cmyk ? target->cmykRow.data() : target->image.scanLine(y);
        jpeg_read_scanlines(cinfo, &row, 1);
        if (cmyk)
            ConvertCmykRow(row, reinterpret_cast<QRgb*>(target->image.scanLine(y)), width,
                           cinfo->saw_Adobe_marker);
    }
    jpeg_finish_decompress(cinfo);
    // Every scan of a progressive picture passes over all its pixels.
    work_meter::Count(uint64_t(pixels) * uint64_t(std::max(cinfo->input_scan_number, 1)));
    jpeg_destroy_decompress(cinfo);
    return true;
}

}  // namespace

QImage DecodeJpeg(const uint8_t* data, size_t size) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&err, 0, sizeof err);
    ScanGuard guard;
    std::memset(&guard, 0, sizeof guard);
    Target target;
    if (!RunDecoder(&cinfo, &err, &guard, data, size, &target)) {
        if (target.tooLarge) throw EJPEG(QStringLiteral("Image JPEG trop grande"));
        if (target.tooShort)
            throw EJPEG(QString::fromUtf8("Données JPEG trop courtes pour la taille de l'image"));
        if (guard.tripped) throw EJPEG(QStringLiteral("Image JPEG en trop de passes"));
        if (EndedEarly(err)) throw EInOutError(LibjpegMessageText(err.format));
        throw EJPEG(LibjpegMessageText(err.format));
    }
    QImage upright = Oriented(std::move(target.image), target.orientation);
    if (upright.isNull()) throw EJPEG(QStringLiteral("Image JPEG trop grande"));
    return upright;
}

QSize JpegDeclaredSize(const uint8_t* data, size_t size) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&err, 0, sizeof err);
    Target target;
    target.headerOnly = true;  // the scan guard is not used
    return RunDecoder(&cinfo, &err, nullptr, data, size, &target) ? target.declared : QSize();
}

void TJPEGImage::LoadFromStream(TStream* Stream) {
    const int64_t left = Stream->GetSize() - Stream->GetPosition();
    if (left <= 0) throw EJPEG(QStringLiteral("Fichier JPEG vide"));
    if (uint64_t(left) > pixel_budget::kMaxFileBytes)
        throw EJPEG(QStringLiteral("Image JPEG trop grande"));
    LargeBuffer data{size_t(left)};
    Stream->ReadBuffer(data.data(), left);
    QImage image = DecodeJpeg(data.data(), data.size());
    grayscale_ = image.format() == QImage::Format_Grayscale8;
    bitmap_.SetImage(std::move(image));
    Changed(this);
}

void TJPEGImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
    bitmap_.Draw(ACanvas, Rect);
}

void TJPEGImage::Assign(TPersistent* Source) {
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(Source)) {
        if (jpeg == this) return;
        bitmap_.Assign(&jpeg->bitmap_);
        grayscale_ = jpeg->grayscale_;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

void TJPEGImage::AssignTo(TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
        bitmap->Assign(&bitmap_);
        return;
    }
    TGraphic::AssignTo(Dest);
}
