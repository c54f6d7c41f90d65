// What every fuzz target needs before its first input: a Qt application on the offscreen
// platform, made once for the whole run.
#pragma once

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>

#include "Streams.h"
#include "SysUtils.h"

inline void EnsureFuzzApplication(const char* Name) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(Name), nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

// Loads data into Graphic from a memory stream; answers false when it was rejected with an
// error of the class library, which is the expected outcome for most fuzzed input.
template <class TGraphicClass>
bool LoadFuzzInput(TGraphicClass& Graphic, const uint8_t* data, size_t size) {
    TReadOnlyMemoryStream stream(data, int64_t(size));
    try {
        Graphic.LoadFromStream(&stream);
    } catch (const Exception&) {
        return false;
    }
    return true;
}
