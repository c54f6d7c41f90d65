// What every fuzz target needs before its first input: a Qt application on the offscreen
// platform, made once for the whole run.
#pragma once

#include <QGuiApplication>

inline void EnsureFuzzApplication(const char* Name) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(Name), nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}
