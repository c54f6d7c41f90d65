// Stand-in for the application's exception barrier until Application.h offers one.
#pragma once

#include <QtGlobal>

#include "SysUtils.h"

// Runs an event of a control: errors never unwind into Qt.
template <class F>
void Guarded(F&& run) {
    try {
        run();
    } catch (const Exception& error) {
        qWarning("%s", error.what());
    }
}
