/*
 * Defines the one process-wide counter that the inline meter functions update and read.
 */
#include "WorkMeter.h"

namespace work_meter::detail {
std::atomic<uint64_t> units{0};
}
