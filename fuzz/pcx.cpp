// TPCXBitmap::LoadFromStream on arbitrary bytes: every input must end in a picture or an
// error of the class library, never a crash, an out-of-buffer access or a huge allocation.
// Seeds: tests/data/pcx.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>

#include "Pcxctrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_pcx";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    TReadOnlyMemoryStream stream(data, int64_t(size));
    TPCXBitmap bitmap;
    try {
        bitmap.LoadFromStream(&stream);
    } catch (const Exception&) {
        // Rejected input: the error is the expected outcome.
    }
    return 0;
}
