// TPCXBitmap as the picture framework uses it: registered for ".pcx", loading real files to
// the pixels of a reference decoder, and handing everything else to the bitmap loader.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include "PcxFixture.h"
#include "Pcxctrl.h"
#include "TempFile.h"

using namespace pcxtest;

namespace {

// A file that cannot be opened is recorded as a non-fatal failure, and the test goes on with
// whatever readAll returns.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// SHA-256 of the picture as packed RGB rows, 3 bytes a pixel, top row first.
QByteArray RgbDigest(const QImage& image) {
    // Converting to packed RGB lets indexed, 16-colour and reference PNG pictures be compared byte
    // for byte. Only width × 3 bytes of each scan line are hashed, so QImage's row alignment never
    // enters the digest: for width 49, 147 bytes are hashed out of a 148-byte line.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int y = 0; y < rgb.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(rgb.constScanLine(y)),
                                    qsizetype(rgb.width()) * 3));
    // Hex, so the result compares directly with the digest strings in RealFile.
    return hash.result().toHex();
}

// The format is looked up by the extension "pcx" and described under "PCX". Loading through
// TPicture must then produce a TPCXBitmap graphic, not a plain bitmap.
TEST(Registration, PcxFilesLoadThroughThePictureFramework) {
    EXPECT_NE(TPicture::FindFileFormat("pcx"), nullptr);
    EXPECT_EQ(TPicture::FileFormatDescription("PCX"), QString("PCX Files"));
    TPicture picture;
    picture.LoadFromFile(Data("pcx/kimg_indexed8.pcx"));
    EXPECT_NE(dynamic_cast<TPCXBitmap*>(picture.GetGraphic()), nullptr);
    EXPECT_EQ(picture.GetWidth(), 32);
    EXPECT_EQ(picture.GetHeight(), 32);
}

// Pixels of SDL2_image's PCX reader for the same files, as RGB digests; for the two kimg
// files they also equal the reference PNGs kept beside them (checked below as pictures).
struct RealFile {
    const char* name;
    int width, height;
    // A hex SHA-256 as RgbDigest produces it.
    const char* rgbSha256;
};

class RealFiles : public testing::TestWithParam<RealFile> {};

TEST_P(RealFiles, DecodeToTheReferencePixels) {
    const RealFile& f = GetParam();
    TPCXBitmap bitmap;
    bitmap.LoadFromFile(Data(f.name));
    // Sizes are asserted first, so a size mismatch is not reported as a digest mismatch.
    ASSERT_EQ(bitmap.GetWidth(), f.width);
    ASSERT_EQ(bitmap.GetHeight(), f.height);
    EXPECT_EQ(RgbDigest(bitmap.Image()), QByteArray(f.rgbSha256));
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, RealFiles,
    testing::Values(RealFile{"pcx/kimg_indexed8.pcx", 32, 32,
                             "1471d6ca612588fea5896ab8b3ba47d7a907ea7107bfb461da488b62650bdbbf"},
                    RealFile{"pcx/kimg_16color_1bit4planes.pcx", 200, 168,
                             "272c5fe9be5119a666c6480ae606077c69f6e3f9e139468a4d1efb33014e98e3"},
                    // Bytes per line 50 for a width of 49: the pad byte must not show.
                    RealFile{"pcx/allegro_planet_pad.pcx", 49, 49,
                             "642d47f9c324e6ea98ad4de59fbc1ba2611e517981ca8131eff7159e87a01ee1"},
                    // Odd bytes per line (371): BMP rows padded to 372.
                    RealFile{"pcx/pillow_odd_stride.pcx", 371, 150,
                             "f593977b154cb5efb802b8ca57d8e39319fb376a329142d808ef7134fc4f4421"},
                    RealFile{"pcx/heroes_intro_palinfo2.pcx", 320, 200,
                             "6427d65a3eda38e4d6a483cf70f789130d450f913f2668c4f31aa1f25f6848c4"}),
    [](const testing::TestParamInfo<RealFile>& info) {
        // Turns "pcx/kimg_indexed8.pcx" into "kimg_indexed8": the text after the first slash, up
        // to its first dot. This gives each instance a unique name made only of letters, digits
        // and underscores.
        QString name = QString(info.param.name).section('/', 1).section('.', 0, 0);
        return name.toStdString();
    });

// Both sides go through RgbDigest, so the PNG's own pixel format does not matter. Only the decoded
// size and colours are compared.
TEST(RealFiles, MatchTheReferencePictures) {
    for (const char* name : {"kimg_indexed8", "kimg_16color_1bit4planes"}) {
        TPCXBitmap bitmap;
        bitmap.LoadFromFile(Data("pcx/") + name + ".pcx");
        const QImage reference(Data("pcx/_reference/") + name + ".png");
        ASSERT_FALSE(reference.isNull()) << name;
        EXPECT_EQ(bitmap.Image().size(), reference.size()) << name;
        EXPECT_EQ(RgbDigest(bitmap.Image()), RgbDigest(reference)) << name;
    }
}

// These files are 24-bit, monochrome and 2-bit PCX. Each must throw EInvalidGraphic with the
// bitmap loader's message, and the TPicture must be left with no graphic.
TEST(RealFiles, OtherPcxKindsEndInInvalidGraphic) {
    for (const char* name :
         {"pcx/kimg_rgb24.pcx", "pcx/pillow_pil184_mono_origin.pcx", "pcx/kimg_CGA_FSD_2bit.pcx"}) {
        TPicture picture;
        try {
            picture.LoadFromFile(Data(name));
            ADD_FAILURE() << name << ": no error";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), QString("Image bitmap incorrecte")) << name;
        }
        EXPECT_EQ(picture.GetGraphic(), nullptr) << name;
    }
}

// Loading a good file first, then half of another file, shows that the read error leaves the
// earlier 32 × 32 picture in place.
TEST(RealFiles, TruncatedFileIsAStreamReadErrorAndTheOldPictureStays) {
    const QByteArray whole = ReadAll(Data("pcx/heroes_intro_palinfo2.pcx"));
    QTemporaryDir dir;
    const QString path = WriteTempFile(dir, "half.pcx", whole.left(whole.size() / 2));

    TPicture picture;
    picture.LoadFromFile(Data("pcx/kimg_indexed8.pcx"));
    try {
        picture.LoadFromFile(path);
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), QString("Erreur de lecture du flux"));
    }
    EXPECT_EQ(picture.GetWidth(), 32);
}

// Streams that are no PCX file of either kind go to the bitmap loader from offset 70 (or the
// end of a shorter stream).
struct Fallback {
    const char* name;
    Bytes file;
    // The result each case must end in: an empty bitmap, or one of the two exceptions.
    enum { Empty, ReadError, InvalidBitmap } outcome;
};

// Repeating lowercase letters. The first byte is 'a', never the manufacturer byte 10, so the
// converter never takes these as PCX.
Bytes NotPcx(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t('a' + i % 26);
    return b;
}

// Writes the header bytes of an 8-bit, 3-plane PCX, a kind the converter refuses. The stream then
// goes to the bitmap loader like any other.
Bytes TwentyFourBitPcx(size_t size) {
    Bytes b = NotPcx(size);
    b[0] = 10;  // manufacturer
    b[3] = 8;   // bits per pixel
    b[65] = 3;  // planes
    return b;
}

TEST(Fallback, StreamsOfNeitherKindEndAsTheBitmapLoaderSays) {
    // The boundaries come from the stream length. Up to 70 bytes the bitmap loader gets nothing
    // and the result is empty. From 71 to 83 bytes its read fails. From 84 bytes it reads enough
    // to refuse the data as a bitmap.
    const Fallback cases[] = {
        {"empty", {}, Fallback::Empty},
        {"five_bytes", NotPcx(5), Fallback::Empty},
        {"seventy_bytes", NotPcx(70), Fallback::Empty},
        {"seventy_one_bytes", NotPcx(71), Fallback::ReadError},
        {"eighty_three_bytes", NotPcx(83), Fallback::ReadError},
        {"eighty_four_bytes", NotPcx(84), Fallback::InvalidBitmap},
        {"twenty_four_bit_pcx", TwentyFourBitPcx(2000), Fallback::InvalidBitmap},
        {"short_twenty_four_bit_pcx", TwentyFourBitPcx(70), Fallback::Empty},
    };
    for (const Fallback& c : cases) {
        BytesStream stream(c.file);
        TPCXBitmap bitmap;
        // Gives the bitmap a 4 × 4 picture, so that GetEmpty afterwards shows the empty result
        // replaced it.
        bitmap.SetSize(4, 4);  // an earlier picture that an empty result replaces
        try {
            bitmap.LoadFromStream(&stream);
            // Reaching this line means nothing was thrown, which only the Empty outcome allows.
            EXPECT_EQ(c.outcome, Fallback::Empty) << c.name << ": no error";
            EXPECT_TRUE(bitmap.GetEmpty()) << c.name;
        } catch (const EReadError& e) {
            EXPECT_EQ(c.outcome, Fallback::ReadError) << c.name;
            EXPECT_EQ(e.Message(), QString("Erreur de lecture du flux")) << c.name;
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(c.outcome, Fallback::InvalidBitmap) << c.name;
            EXPECT_EQ(e.Message(), QString("Image bitmap incorrecte")) << c.name;
        }
    }
}

TEST(Fallback, BitmapAfterSeventyBytesOfSomethingElseIsLoaded) {
    TBitmap source;
    source.SetPixelFormat(pf24bit);
    source.SetSize(3, 2);
    TMemoryStream bmp;
    source.SaveToStream(&bmp);
    // 70 filler bytes stand where a PCX header would be checked; the saved BMP follows at offset
    // 70, where the bitmap loader starts reading.
    Bytes file = NotPcx(70);
    const auto* p = static_cast<const uint8_t*>(bmp.Memory());
    file.insert(file.end(), p, p + bmp.GetSize());
    BytesStream stream(file);
    TPCXBitmap bitmap;
    bitmap.LoadFromStream(&stream);
    EXPECT_EQ(bitmap.GetWidth(), 3);
    EXPECT_EQ(bitmap.GetHeight(), 2);
}

TEST(Fallback, ShortNonPcxFileNamedPcxGivesAnEmptyPicture) {
    QTemporaryDir dir;
    // The text is 33 bytes, fewer than 70, so it ends as an empty graphic rather than an error.
    const QString path = WriteTempFile(dir, "notes.PCX", "Not a picture, only a few words.\n");
    TPicture picture;
    picture.LoadFromFile(path);
    ASSERT_NE(picture.GetGraphic(), nullptr);
    EXPECT_TRUE(picture.GetGraphic()->GetEmpty());
}

TEST(Load, SixteenColourPixelsCarryTheHeaderColours) {
    // The worked example again, through the bitmap: pixels 0-3 colour 1, 4-7 colour 3.
    PcxHeaderSpec h;
    h.bitsPerPixel = 1;
    h.planes = 4;
    h.xmax = 7;
    h.bytesPerLine = 2;
    // Colour map entry i is held at bytes 3i to 3i+2 as red, green, blue. Entry 1 is therefore
    // byte 3, and entry 3 is bytes 9 and 10.
    h.colorMap[3] = 0xFF;                         // colour 1: red
    h.colorMap[9] = 0x10, h.colorMap[10] = 0x80;  // colour 3: (10, 80, 00)
    // C1 FF is a run of one FF, because FF is at or above C0. Plane 0 is FF 00 and plane 1 is 0F
    // 00, so pixels 0 to 3 have index 1 and pixels 4 to 7 have index 1|2 = 3.
    const Bytes file = MakePcx(h, {0xC1, 0xFF, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00});
    BytesStream stream(file);
    TPCXBitmap bitmap;
    bitmap.LoadFromStream(&stream);
    ASSERT_EQ(bitmap.GetWidth(), 8);
    ASSERT_EQ(bitmap.GetHeight(), 1);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(bitmap.Image().pixel(x, 0) & 0xFFFFFF, x < 4 ? 0xFF0000u : 0x108000u) << x;
}

}  // namespace
