// Start-up registration of the PCX reader with the picture framework, and the PCX-aware
// picture control.
#include "MImage.h"

#include "Pcxctrl.h"

// Referred to by the link line of every program that links this library, so that this unit,
// which nobody calls, is linked and its registration below runs.
extern "C" {
int mirandel_unit_mimage = 0;
}

namespace {
// Once, before main: from then on every picture control loads ".pcx" files with TPCXBitmap.
// Nothing unregisters it.
const bool kPcxRegistered = [] {
    TPicture::RegisterFileFormat(QStringLiteral("PCX"), QStringLiteral("PCX Files"),
                                 GraphicClassOf<TPCXBitmap>("TPCXBitmap"));
    return true;
}();
}  // namespace
