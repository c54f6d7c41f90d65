// Runs an event of a control behind the application's barrier. Kept for the controls that were
// written against it before TApplication::Guard existed; new code calls Application->Guard.
#pragma once

#include <utility>

#include "Application.h"

template <class F>
void Guarded(F&& run) {
    Application->Guard(std::forward<F>(run));
}
