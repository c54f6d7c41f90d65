// Unit GIFImage: the unit-wide settings, start-up and shutdown.
#include "GIFImage.h"

TGIFVersionTexts GIFVersions{{{{'8', '7', 'a'}}, {{'8', '9', 'a'}}}};
int GIFDelayExp = 12;
int GIFDefaultDelay = 10;
int GIFMinimumDelay = 3;
int GIFMaximumDelay = 1000;
TGIFDrawOptions GIFImageDefaultDrawOptions{goAsync, goTransparent, goAnimate,
                                           goLoop,  goDither,      goAutoDither};
TColorReduction GIFImageDefaultColorReduction = rmNetscape;
int GIFImageDefaultColorReductionBits = 8;
TDitherMode GIFImageDefaultDitherMode = dmNearest;
TGIFCompression GIFImageDefaultCompression = gcLZW;
TThreadPriority GIFImageDefaultThreadPriority = tpNormal;
int GIFImageDefaultAnimationSpeed = 100;
bool DoAutoDither = false;
bool PaletteDevice = false;
bool GIFImageRenderOnLoad = false;
bool GIFImageOptimizeOnStream = false;
uint16_t CF_GIF = 0;

// Referred to by the link options of every program that links the library, so that this
// unit's start-up runs (see mirandel_unit_startup in CMakeLists.txt).
extern "C" {
int mirandel_unit_gifimage = 0;
}

namespace {
TGraphicClass GIFImageClass() {
    return GraphicClassOf<TGIFImage>("TGIFImage");
}

struct UnitGIFImage {
    UnitGIFImage() {
        TPicture::RegisterFileFormat(QStringLiteral("GIF"), QStringLiteral("GIF Image"),
                                     GIFImageClass());
        CF_GIF = uint16_t(TPicture::RegisterClipboardFormatName(QStringLiteral("GIF Image")));
        TPicture::RegisterClipboardFormat(CF_GIF, GIFImageClass());
        // A screen of 8 bits per pixel or fewer works through a palette: frames are then
        // dithered to the web palette.
        PaletteDevice = Screen::BitsPerPixel() <= 8;
        DoAutoDither = PaletteDevice;
    }
    ~UnitGIFImage() {
        FreeExtensionRegistries();
        TPicture::UnregisterGraphicClass(GIFImageClass());
    }
};
const UnitGIFImage unit;
}  // namespace
